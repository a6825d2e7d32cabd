// tests/pce/pad_cards.cpp - the tone and pads cards, and the check that the
// copies in tests/data are what the builders make.
#include "pce/pad_cards.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/mach.h"
#include "pce/pcetest.h"
#include "support/testutil.h"

std::vector<uint8_t> pce_tone_image() {
    return display_card([](HuCard& c) {
        c.colour(0, PADS_BLUE);
        c.lda(0xFF);
        c.sta(0x0801);          // main balance
        c.stz(0x0800);          // channel 0
        const std::string low = c.fresh("low"), high = c.fresh("high");
        c.ldx(16);
        c.label(low);
        c.stz(0x0806);          // sample 0 (-16)
        c.op(0xCA);             // DEX
        c.bne(low);
        c.ldx(16);
        c.lda(31);
        c.label(high);
        c.sta(0x0806);          // sample 31 (+15)
        c.op(0xCA);
        c.bne(high);
        c.lda(0xFE);
        c.sta(0x0802);          // period 0x0FE
        c.stz(0x0803);
        c.lda(0xFF);
        c.sta(0x0805);          // balance
        c.lda(0x9F);
        c.sta(0x0804);          // on, volume 31
    });
}

std::vector<uint8_t> pce_pads_image() {
    // The usual display card, whose interrupt counts frames at $F0; its
    // idle loop is never reached.
    return display_card([](HuCard& c) {
        c.colour(0, PADS_BLUE);
        c.vdc(5, 0x0088);           // background on, vertical blank interrupt
        c.lda(0x05);
        c.sta(0x1402);              // only IRQ1
        c.cli();
        c.label("loop");
        c.lda(1);
        c.sta(0x1000);
        c.lda(3);
        c.sta(0x1000);              // clear: port 0
        c.ldx(0);
        c.label("port");
        c.lda(1);
        c.sta(0x1000);              // select high: directions (a rising edge steps the tap)
        c.op16(0xAD, 0x1000);       // LDA $1000
        c.op(0x29, 0x0F);           // AND #$0F
        c.op(0x95, PADS_DIRS);      // STA zp,X
        c.stz(0x1000);              // select low: buttons
        c.op16(0xAD, 0x1000);
        c.op(0x29, 0x0F);
        c.op(0x95, PADS_BUTTONS);
        c.op(0xE8);                 // INX
        c.op(0xE0, 5);              // CPX #5
        c.bne("port");
        // The picture after port 0: the first bit found pressed picks the colour.
        struct Pick {
            uint32_t zp, bit, colour;
        };
        const Pick picks[] = {{PADS_BUTTONS, 1, PADS_RED}, {PADS_BUTTONS, 2, PADS_GREEN}, {PADS_DIRS, 1, PADS_WHITE}};
        for (const Pick& p : picks) {
            const std::string next = c.fresh("next");
            c.lda_zp(p.zp);
            c.op(0x29, p.bit);
            c.bne(next);
            c.colour(0, p.colour);
            c.jmp("loop");
            c.label(next);
        }
        c.colour(0, PADS_BLUE);
        c.jmp("loop");
    });
}

uint32_t pad_word(uint8_t dirs, uint8_t buttons) {
    uint32_t w = (~buttons) & 15;
    if (!(dirs & 1)) w |= PAD_UP;
    if (!(dirs & 2)) w |= PAD_RIGHT;
    if (!(dirs & 4)) w |= PAD_DOWN;
    if (!(dirs & 8)) w |= PAD_LEFT;
    return w;
}

namespace {

TEST(PadCards, DataFilesMatchTheirBuilders) {
    struct Fixture {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    for (const Fixture& x : {Fixture{"pce_tone.pce", pce_tone_image()}, Fixture{"pce_pads.pce", pce_pads_image()}}) {
        const std::string path = std::string(QUOX_TEST_DATA) + "/" + x.name;
        if (std::getenv("QUOX_WRITE_FIXTURES")) write_file(path, x.bytes);
        EXPECT_EQ(read_file(path), x.bytes) << "run with QUOX_WRITE_FIXTURES=1 to rewrite " << path;
    }
}

}  // namespace
