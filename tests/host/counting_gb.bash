# tests/host/counting_gb.bash - sourced by the front ends' end-to-end scripts
# (after tests/support/e2e.bash): a Game Boy cartridge that counts its starts.
#
# counting_gb FILE: 32 KB, MBC1 with battery and one 8 KB RAM bank; from
# 0x150 LD A,(0xA000); INC A; LD (0xA000),A; JR $, so that every start (the
# power-on and each reset) adds one to the first byte of battery RAM.
counting_gb() {
    head -c 32768 /dev/zero >"$1"
    e2e_put "$1" '\x00\xc3\x50\x01' 0x100
    e2e_put "$1" '\x03\x00\x02' 0x147
    e2e_put "$1" '\xfa\x00\xa0\x3c\xea\x00\xa0\x18\xfe' 0x150
}

# starts SAV: the count of a battery file the cartridge has written, or
# "none" when there is no 8 KB file.
starts() {
    if [ "$(stat -c %s "$1" 2>/dev/null)" = 8192 ]; then od -An -tu1 -N1 "$1" | tr -d ' '; else echo none; fi
}
