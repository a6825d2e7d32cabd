// host/oss.h - the OSS sound driver (sound driver 1).
#pragma once

#include <cstdint>

int oss_init();
void oss_fini();
int oss_update();
int oss_control(int op, int value);
