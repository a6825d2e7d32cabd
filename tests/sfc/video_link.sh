#!/bin/bash
# The video library stands without the Super Famicom machine's: every
# Super Famicom name it uses is its own, so the Super Game Boy can drive it
# with only a register image. $1 is the program; the libraries lie beside it.
lib="$(dirname "$1")/libquox_sfc_video.a"
[ -f "$lib" ] || { echo "no $lib"; exit 1; }
undefined=$(nm -C -u "$lib" | sed -n 's/^ *U //p' | grep -E '^(sfc_|spc_|sgb_|Sfc)' | sort -u)
defined=$(nm -C --defined-only "$lib" | sed -n 's/^[0-9a-f]* [A-Za-z] //p' | sort -u)
missing=$(comm -23 <(echo "$undefined") <(echo "$defined") | sed '/^$/d')
if [ -n "$missing" ]; then
    echo "the video needs names from outside itself:"
    echo "$missing"
    exit 1
fi
