// app/resample.cpp - the resampling voice's helpers that are not templates.
#include "app/resample.h"

uint64_t resample_step(double source_rate, int32_t host_rate, uint64_t max_step) {
    // The negated comparison also turns away a NaN rate.
    if (host_rate <= 0 || !(source_rate > 0)) return 0;
    const double step = source_rate * double(RESAMPLE_ONE) / double(host_rate);
    // Compared while still a double, because converting a value too large for uint64_t is
    // undefined.
    return step >= double(max_step) ? max_step : uint64_t(step);
}

void resample_skip(ResampleVoice& v, int32_t frames) {
    if (frames <= 0) return;
    // Whole samples a stopped voice left in phase are dropped here, not added to pos.
    const uint64_t total = (v.phase & (RESAMPLE_ONE - 1)) + v.step * uint64_t(frames);
    v.pos = uint32_t((uint64_t(v.pos) + (total >> 24)) & v.mask);
    v.phase = total & (RESAMPLE_ONE - 1);
}

void resample_smooth(int16_t* buf, int32_t frames, int32_t last[2]) {
    int32_t l = last[0], r = last[1];
    for (int32_t i = 0; i < frames; i++) {
        const int32_t sl = buf[2 * i], sr = buf[2 * i + 1];
        // With l at 100, inputs 200 and -301 become 150 and -50.
        buf[2 * i] = int16_t((sl + l) / 2);
        buf[2 * i + 1] = int16_t((sr + r) / 2);
        l = sl;
        r = sr;
    }
    last[0] = l;
    last[1] = r;
}
