// tests/support/cpu_loop.h - a loop that keeps a 6502-family CPU busy and
// does nothing else, for the benchmark images that time the CPU cores. It
// runs unchanged on the 6502 and the HuC6280: over a page of RAM it adds,
// rotates, masks, looks up, compares and shifts each byte in a subroutine and
// stores it back, and counts its passes in zero-page $12.
#pragma once

#include <cstdint>
#include <vector>

// The loop's code placed at `org`, over the page at `buf` (and a 16-byte
// table in the page after it); zero page $10-$13 is its work space. It never
// returns: jump to `org` to start it.
inline std::vector<uint8_t> cpu_loop_code(uint16_t org, uint16_t buf) {
    const uint16_t mix = uint16_t(org + 19), table = uint16_t(buf + 0x100);
    auto lo = [](uint16_t a) { return uint8_t(a); };
    auto hi = [](uint16_t a) { return uint8_t(a >> 8); };
    return {
        0xA2, 0x00,                          // main: LDX #0
        0xBD, lo(buf), hi(buf),              // loop: LDA buf,X
        0x20, lo(mix), hi(mix),              //       JSR mix
        0x9D, lo(buf), hi(buf),              //       STA buf,X
        0xE8,                                //       INX
        0xD0, 0xF4,                          //       BNE loop
        0xE6, 0x12,                          //       INC $12
        0x4C, lo(org), hi(org),              //       JMP main
        0x18,                                // mix:  CLC
        0x65, 0x10,                          //       ADC $10
        0x85, 0x10,                          //       STA $10
        0x90, 0x02,                          //       BCC nc
        0xE6, 0x11,                          //       INC $11
        0x2A,                                // nc:   ROL A
        0x45, 0x11,                          //       EOR $11
        0x48,                                //       PHA
        0x29, 0x0F,                          //       AND #$0F
        0xA8,                                //       TAY
        0xB9, lo(table), hi(table),          //       LDA table,Y
        0xC9, 0x80,                          //       CMP #$80
        0xB0, 0x02,                          //       BCS high
        0x4A,                                //       LSR A
        0x4A,                                //       LSR A
        0x85, 0x13,                          // high: STA $13
        0x68,                                //       PLA
        0x24, 0x13,                          //       BIT $13
        0x50, 0x02,                          //       BVC done
        0xE9, 0x01,                          //       SBC #1
        0x60,                                // done: RTS
    };
}
