#!/bin/sh
# Runs a Windows program under Wine 8 (64-bit).
# Usage: wine-run.sh <default prefix> [<program.exe> [arguments...]]
# WINEPREFIX from the environment wins over the default prefix; a prefix is initialized
# (wineboot, about 7 s) the first time it is used; without a program it is only initialized.
# WINEDEBUG defaults to -all.
default_prefix=$1
shift
: "${WINEPREFIX:=$default_prefix}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
WINE64=/usr/lib/wine/wine64
[ -x "$WINE64" ] || WINE64=$(command -v wine64 || command -v wine)
booted="$WINEPREFIX/.valmo-booted"
if [ ! -f "$booted" ]; then
    mkdir -p "$WINEPREFIX"
    # Serialize the first boot when several tests start at once.
    (
        flock 9
        if [ ! -f "$booted" ]; then
            WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE64" wineboot --init >/dev/null 2>&1 && touch "$booted"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
[ $# -eq 0 ] && exit 0
exec "$WINE64" "$@"
