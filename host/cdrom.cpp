// host/cdrom.cpp - placeholder until the CD-ROM drive is built.
#include "host/cdrom.h"

void cdrom_close() {}
