// Device state digests: CRC-32 values over what a snapshot would restore, for comparing two runs.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

enum { NETPLAY_CORE_PARTS = 7, NETPLAY_SIO_PARTS = 5 };
// Core parts, in order: CPU, interrupts and clock, root counters, main RAM, dirty-RAM bitmap, title
// state digest, combined.
void netplay_core_digest_parts(const CPUState* cpu, uint32_t parts[NETPLAY_CORE_PARTS]);
uint32_t netplay_core_digest(const CPUState* cpu);
uint32_t netplay_av_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_sio_digest(void);
void netplay_sio_digest_parts(uint32_t parts[NETPLAY_SIO_PARTS]);
uint32_t netplay_baseline_ext_digest(void);
uint32_t netplay_master_digest(const CPUState* cpu);

}  // extern "C"
