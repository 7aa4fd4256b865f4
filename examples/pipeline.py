#!/usr/bin/python3
"""The two-stage pipeline of example_pipeline, from pyopencl: on one shared context of the
"Valmo(R) OpenCL" platform a kernel on the GPU device writes a buffer, a second kernel of the
same program transforms it on the CPU device after the GPU kernel's event, and the host
checks the result; then the devices swapped.

Run it with the ICD loader pointed at the platform, e.g.
  OCL_ICD_VENDORS=build/release/vendors /usr/bin/python3 examples/pipeline.py
"""
import sys

import numpy as np
import pyopencl as cl

SOURCE = """
__kernel void produce(__global int* data, int base, uint n)
{
    uint i = get_global_id(0);
    if (i < n) data[i] = base + (int)i;
}
__kernel void square_plus(__global int* data, int add, uint n)
{
    uint i = get_global_id(0);
    if (i < n) data[i] = data[i] * data[i] + add;
}
"""


def find_devices():
    for platform in cl.get_platforms():
        if platform.name == "Valmo(R) OpenCL":
            gpu = platform.get_devices(cl.device_type.GPU)
            cpu = platform.get_devices(cl.device_type.CPU)
            if gpu and cpu:
                return gpu[0], cpu[0]
    return None, None


def run(context, program, first, second, label, n):
    data = cl.Buffer(context, cl.mem_flags.READ_WRITE, size=n * 4)
    base, add = 3, 7
    produce = program.produce
    square = program.square_plus
    global_size = ((n + 63) // 64 * 64,)
    produced = produce(first, global_size, (64,), data, np.int32(base), np.uint32(n))
    transformed = square(second, global_size, (64,), data, np.int32(add), np.uint32(n), wait_for=[produced])
    result = np.empty(n, dtype=np.int32)
    cl.enqueue_copy(second, result, data, wait_for=[transformed])
    expected = (base + np.arange(n, dtype=np.int64)) ** 2 + add
    ok = bool((result == expected).all())
    print(f"{label}, {n} elements: {'correct' if ok else 'WRONG'}")
    return ok


def main():
    gpu, cpu = find_devices()
    if gpu is None:
        print('platform "Valmo(R) OpenCL" with a CPU and a GPU device not found')
        return 1
    context = cl.Context([gpu, cpu])
    gpu_queue = cl.CommandQueue(context, gpu)
    cpu_queue = cl.CommandQueue(context, cpu)
    program = cl.Program(context, SOURCE).build()
    print(f"pyopencl {cl.VERSION_TEXT}: program built once for {gpu.name} and {cpu.name}")
    ok = True
    for n in (1000, 4096):
        ok &= run(context, program, gpu_queue, cpu_queue, "GPU produces, CPU transforms", n)
        ok &= run(context, program, cpu_queue, gpu_queue, "CPU produces, GPU transforms", n)
    print("done" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
