// host/oss.cpp - placeholder until the OSS driver is built: sound stays off.
#include "host/oss.h"

int oss_init() { return 0; }
void oss_fini() {}
int oss_update() { return 0; }
int oss_control(int, int) { return 0; }
