// Register functions of the devices behind the I/O decode (serial port, CD-ROM controller, MDEC,
// SPU), as the decode calls them. Each device module defines its own.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
int32_t sio_tick(int32_t cycles);
int sio_stat_read_changes_nothing(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);

uint32_t mdec_read(uint32_t addr);
void mdec_write(uint32_t addr, uint32_t value);

uint32_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint32_t value);

#ifdef __cplusplus
}
#endif
