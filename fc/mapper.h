// fc/mapper.h - the cartridge's bank-switching hardware, dispatched by mapper number.
#pragma once

#include <cstdint>

struct SectionReader;
struct SectionWriter;

int fc_mapper_init();
// The mapper's state words at the end of the memory section; a load commits
// them only when the whole section has been read.
int fc_mapper_save_state(SectionWriter* w);
int fc_mapper_load_state(SectionReader* r);
uint32_t fc_mapper_read(uint32_t address);                 // $2008-$3FFF, $4014, $4018-$7FFF
void fc_mapper_write_low(uint32_t address, uint32_t value);  // $2008-$3FFF, $4018-$7FFF
void fc_mapper_write(uint32_t address, uint32_t value);      // $8000-$FFFF
int fc_mapper_poll_irq();
