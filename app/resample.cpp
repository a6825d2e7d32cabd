// app/resample.cpp - the resampling voice's helpers that are not templates.
#include "app/resample.h"

uint64_t resample_step(double source_rate, int32_t host_rate, uint64_t max_step) {
    if (host_rate <= 0 || !(source_rate > 0)) return 0;
    const double step = source_rate * double(RESAMPLE_ONE) / double(host_rate);
    return step >= double(max_step) ? max_step : uint64_t(step);
}

void resample_skip(ResampleVoice& v, int32_t frames) {
    if (frames <= 0) return;
    const uint64_t total = (v.phase & (RESAMPLE_ONE - 1)) + v.step * uint64_t(frames);
    v.pos = uint32_t((uint64_t(v.pos) + (total >> 24)) & v.mask);
    v.phase = total & (RESAMPLE_ONE - 1);
}
