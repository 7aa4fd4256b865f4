
set terminal pngcairo size 1400,1000 font "sans,11"
set output '/tmp/rr2/growth.png'
set multiplot layout 2,2 title "Valmo(R) OpenCL: runtime vs. direct stand-in (medians)"
set grid
set key top left
set xlabel "GPU stand-in devices"
set xrange [0:*]
set ylabel "ns per call"
set title "Device enumeration and lookup"
plot 'bench/report/raw/devices.dat' u 1:2 w lp lw 2 t 'clGetDeviceIDs runtime', '' u 1:3 w lp lw 2 t 'clGetDeviceIDs direct', \
     '' u 1:4 w lp lw 2 t 'clGetDeviceInfo runtime', '' u 1:5 w lp lw 2 t 'clGetDeviceInfo direct'
set autoscale x
set logscale xy 2
set xlabel "events in the wait list"
set title "Wait-list translation (marker on shared GPU queue)"
set ylabel "µs per marker"
set format y "%g"
plot 'bench/report/raw/waitlist.dat' u 1:($2/1000) w lp lw 2 t 'same backend, runtime', '' u 1:($3/1000) w lp lw 2 t 'other backend (bridge), runtime', \
     '' u 1:($4/1000) w lp lw 2 t 'direct'
set ylabel "ns per call"
unset logscale
set logscale x 10
set xlabel "live pass-through contexts"
set title "Lookups with many live contexts"
set yrange [0:*]
plot 'bench/report/raw/contexts.dat' u 1:2 w lp lw 2 t 'clGetContextInfo runtime (cycling)', '' u 1:3 w lp lw 2 t 'clGetContextInfo direct (cycling)', \
     '' u 1:6 w lp lw 2 t 'clGetContextInfo runtime (one)', '' u 1:7 w lp lw 2 t 'clGetContextInfo direct (one)', \
     '' u 1:4 w lp lw 2 t 'clGetDeviceInfo runtime', '' u 1:5 w lp lw 2 t 'clGetDeviceInfo direct'
unset logscale
set xlabel "threads"
set ylabel "million calls per second (all threads)"
set title "Throughput from concurrent threads"
set xtics (1,2,4,8)
plot 'bench/report/raw/threads.dat' u 1:2 w lp lw 2 t 'clGetDeviceInfo runtime', '' u 1:3 w lp lw 2 t 'clGetDeviceInfo direct', \
     '' u 1:4 w lp lw 2 t 'clGetDeviceIDs runtime', '' u 1:5 w lp lw 2 t 'clGetDeviceIDs direct'
unset multiplot
