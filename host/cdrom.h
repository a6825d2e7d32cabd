// host/cdrom.h - the host CD-ROM drive.
#pragma once

#include <cstdint>

void cdrom_close();
