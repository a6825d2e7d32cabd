// fc/mapper.cpp - the cartridge's bank-switching hardware. Each mapper has an
// init that sets its power-on banks, its state words, a register write and,
// where it has them, a low-range read and write and a per-line IRQ step; the
// dispatchers below switch on the mapper number. All bank changes go through
// the primitives of the cartridge.
#include "fc/mapper.h"

#include "app/util.h"
#include "fc/cart.h"

namespace {

// The mappers' register words, side by side, in state-file order (mapper 0
// has none).
struct FcMapperRegs {};

FcMapperRegs regs;

// Page memory of $6000-$7FFF (battery RAM or the trainer).
uint8_t& low_page_byte(uint32_t address) { return fc_pages.page[address >> 11][address & 0x7FF]; }

// ---------------------------------------------------------------------------
// Mapper 0: 16 or 32 KB of PRG, no registers. A 16 KB image shows bank 0 twice.

int fc_mapper0_init() {
    fc_map_prg_16k(0, 0);
    fc_map_prg_16k(1, 0);
    fc_map_prg_16k(1, 1);
    return 0;
}
int fc_mapper0_load_state() { return 0; }
int fc_mapper0_save_state() { return 0; }
void fc_mapper0_write(uint32_t, uint32_t) {}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch by mapper number.

int fc_mapper_init() {
    regs = FcMapperRegs{};
    // Both pattern halves at CHR-ROM bank 0, or at CHR-RAM page 0 without CHR-ROM.
    fc_map_chr_8k(0);
    int rc;
    switch (fc_cart_mapper()) {
    case 0: rc = fc_mapper0_init(); break;
    default:
        util_trace("This mapper type is not supported\n");
        return -1;
    }
    if (rc) return rc;
    // A mapper whose power-on banks the image does not have leaves CPU pages
    // with nothing behind them: the cartridge cannot run.
    for (int n = 16; n < 32; n++) {
        if (!fc_pages.page[n]) {
            util_trace("PRG bank missing\n");
            return -1;
        }
    }
    return 0;
}

int fc_mapper_save_state() {
    switch (fc_cart_mapper()) {
    case 0: return fc_mapper0_save_state();
    default: return -1;
    }
}

int fc_mapper_load_state() {
    switch (fc_cart_mapper()) {
    case 0: return fc_mapper0_load_state();
    default: return -1;
    }
}

uint32_t fc_mapper_read(uint32_t address) {
    switch (fc_cart_mapper()) {
    default: return address > 0x5FFF ? low_page_byte(address) : 0;
    }
}

void fc_mapper_write_low(uint32_t address, uint32_t value) {
    switch (fc_cart_mapper()) {
    default:
        if (address > 0x5FFF) low_page_byte(address) = uint8_t(value);
        break;
    }
}

void fc_mapper_write(uint32_t address, uint32_t value) {
    switch (fc_cart_mapper()) {
    case 0: fc_mapper0_write(address, value); break;
    default: break;
    }
}

int fc_mapper_poll_irq() {
    switch (fc_cart_mapper()) {
    default: return 0;
    }
}
