// sfc/video/bus.cpp - the register image pointer and the machine's hooks.
#include "sfc/video/bus.h"

uint8_t* sfc_io_regs = nullptr;
SfcBus sfc_bus;

void sfc_bus_attach(const SfcBus* bus) { sfc_bus = *bus; }
void sfc_bus_detach() { sfc_bus = SfcBus{}; }
