// The netplay core, rollback engine and scheduler as the runtime calls them. This build has no netplay
// library: every answer means "netplay is off", so each netplay path in the runtime is a no-op.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/hooks/netplay_hooks.h"
#include "netplay/config/netplay_config.h"
#include "netplay/core/netplay_status.h"
#include "sio/sio.h"

extern "C" {

int psx_netplay_is_running(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int psx_netplay_local_slot(void);
int psx_netplay_local_port(void);
int psx_netplay_input_player(void);
uint32_t psx_netplay_sim_tick(void);
const char* psx_netplay_transport_name(void);
int psx_netplay_local_view(uint32_t width, uint32_t height, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d);
// -1: the start fails (the host reports it through netplay_start_failure).
int psx_netplay_start(const struct PsxNetplayConfig* cfg);
void psx_netplay_shutdown(void);
void psx_netplay_pump(void);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_stage_local(const struct PsxNetPad* pad);
void psx_netplay_wait_recv(int);
int psx_netplay_needs_local_sample(void);
int psx_netplay_live_pad_buttons(uint16_t* out);
int psx_netplay_peer_disconnected(uint32_t timeout_ms);
uint32_t psx_netplay_running_liveness_timeout_ms(void);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
int psx_netplay_poll_admit(void);
int psx_netplay_input_delay(void);
void psx_netplay_link_diag(char* out, size_t size);

// Real in every build: marks the record valid, centres a digital pad's sticks and snaps analog values
// within 23 of the centre to it (the NeGcon only its twist).
void psx_netplay_normalize_pad(struct PsxNetPad* pad);
void psx_netplay_release_pads(void);
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src);

void psx_netplay_rb_flush_resume(void);
int psx_netplay_rb_tip_holding(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);
uint32_t psx_netplay_rb_episode_target(void);

}  // extern "C"
