// gb/rtc.cpp - the cartridge clock. It runs on emulated time only: 60 ended
// frames make a second, whether they are drawn or not and at either speed.
#include "gb/rtc.h"

#include "app/fio.h"
#include "app/util.h"

namespace {

enum { kSeconds, kMinutes, kHours, kDayLow, kDayHigh };

// Day high: bit 0 day counter bit 8, bit 6 halt (kept, does not stop the
// clock), bit 7 day counter carry.
constexpr uint8_t kDayBit8 = 0x01, kHalt = 0x40, kDayCarry = 0x80;
constexpr uint32_t kPageSize = 4096;

struct GbClock {
    uint8_t* pages[GB_RTC_REGS];  // register n is the first byte of its page
    int32_t frames;               // frames of the current second; 0 at init, never saved
    int32_t keep_file;            // 1: a ".tim" is there but not taken; never written over
};

GbClock rtc;

uint8_t value(int n) { return rtc.pages[n][0]; }

}  // namespace

uint8_t* gb_rtc_page(int n) { return (n >= 0 && n < GB_RTC_REGS) ? rtc.pages[n] : nullptr; }

void gb_rtc_fill(int n, uint8_t v) {
    if (n >= 0 && n < GB_RTC_REGS && rtc.pages[n]) util_memset(rtc.pages[n], v, kPageSize);
}

uint8_t gb_rtc_get(int n) { return (n >= 0 && n < GB_RTC_REGS && rtc.pages[n]) ? value(n) : 0; }

// ".tim", 5 bytes: seconds, minutes, hours, day low, day high. A shorter
// file gives 0 for the registers it lacks; a file that is there but cannot
// be taken whole starts the clock at 0 and is left as it is.
int gb_rtc_init() {
    rtc.frames = 0;
    rtc.keep_file = 0;
    for (auto& p : rtc.pages) {
        p = util_calloc_as<uint8_t>(kPageSize);
        if (!p) return -1;
    }
    uint8_t regs[GB_RTC_REGS];
    uint8_t* blocks[] = {regs};
    rtc.keep_file = fio_read_battery(".tim", blocks, 1, GB_RTC_REGS) ? 1 : 0;
    for (int n = 0; n < GB_RTC_REGS; n++) gb_rtc_fill(n, regs[n]);
    return 0;
}

void gb_rtc_fini(int write_file) {
    if (write_file && rtc.pages[0] && !rtc.keep_file) {
        uint8_t regs[GB_RTC_REGS];
        for (int n = 0; n < GB_RTC_REGS; n++) regs[n] = value(n);
        const uint8_t* blocks[] = {regs};
        fio_write_battery(".tim", blocks, 1, GB_RTC_REGS);
    }
    for (auto& p : rtc.pages) util_free(&p);
}

// A second passes: each register that overflows (a value above its limit
// counts as the limit) goes to 0 and carries into the next; past day 511
// the counter wraps to 0 and sets the carry, which stays until the counter
// next passes 255.
void gb_rtc_frame() {
    if (!rtc.pages[0]) return;
    if (++rtc.frames <= 59) return;
    rtc.frames = 0;
    const uint32_t s = (value(kSeconds) + 1u) & 0xFF;
    if (s <= 59) return gb_rtc_fill(kSeconds, uint8_t(s));
    gb_rtc_fill(kSeconds, 0);
    const uint32_t m = value(kMinutes) + 1u;
    if (m <= 59) return gb_rtc_fill(kMinutes, uint8_t(m));
    gb_rtc_fill(kMinutes, 0);
    const uint32_t h = value(kHours) + 1u;
    if (h <= 23) return gb_rtc_fill(kHours, uint8_t(h));
    gb_rtc_fill(kHours, 0);
    const uint32_t d = (value(kDayLow) + 1u) & 0xFF;
    if (d != 0) return gb_rtc_fill(kDayLow, uint8_t(d));
    gb_rtc_fill(kDayLow, 0);
    const uint8_t high = value(kDayHigh);
    if (high & kDayBit8) gb_rtc_fill(kDayHigh, uint8_t((high & kHalt) | kDayCarry));
    else gb_rtc_fill(kDayHigh, uint8_t((high & kHalt) | kDayBit8));
}

int gb_rtc_get_setting(int id) {
    if (!rtc.pages[0]) return 0;
    switch (id) {
    case 33: return value(kSeconds);
    case 34: return value(kMinutes);
    case 35: return value(kHours);
    case 36: {
        const uint8_t high = value(kDayHigh);
        return value(kDayLow) | (high & kDayBit8) << 8 | ((high & kDayCarry) ? 0x200 : 0);
    }
    default: return 0;
    }
}

void gb_rtc_set_setting(int id, int v) {
    if (!rtc.pages[0]) return;
    const uint32_t u = uint32_t(v);
    switch (id) {
    case 33: gb_rtc_fill(kSeconds, uint8_t(u)); break;
    case 34: gb_rtc_fill(kMinutes, uint8_t(u)); break;
    case 35: gb_rtc_fill(kHours, uint8_t(u)); break;
    case 36:
        gb_rtc_fill(kDayLow, uint8_t(u));
        gb_rtc_fill(kDayHigh, uint8_t((value(kDayHigh) & kHalt) | ((u >> 8) & 1) | ((u & 0x200) ? kDayCarry : 0)));
        break;
    default: break;
    }
}
