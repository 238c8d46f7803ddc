// The one audio stream, over SDL2's audio device: a pull callback on the device's thread (normal
// mode) or a queue the emulation thread pushes into (legacy mode). Keeps SDL out of the audio path.
#pragma once
#include <stdint.h>

extern "C" {

// The device's pull callback: fill `length` bytes.
typedef void (*PsxAudioPullFn)(void* userdata, uint8_t* bytes, int length);

constexpr int32_t PSX_AUDIO_S16LSB = 0x8010;

struct PsxAudioRequest {
  int32_t rate;
  int32_t format;
  uint8_t channels;
  uint16_t samples;  // frames per device buffer
  int32_t pull;      // 1: callback; 0: legacy push
  PsxAudioPullFn callback;
  void* userdata;
};

// Device id, or 0 (null request, a stream already open, or SDL refused). The device starts paused.
uint32_t psx_sdl_audio_open(const PsxAudioRequest* request, PsxAudioRequest* obtained);
int psx_sdl_audio_resume(void);
int psx_sdl_audio_queue(const void* bytes, uint32_t length);
void psx_sdl_audio_set_paused(uint32_t device, int paused);
void psx_sdl_audio_close(uint32_t device);
void psx_sdl_audio_clear(void);
uint32_t psx_sdl_audio_queued_size(void);
void psx_sdl_audio_lock(void);
void psx_sdl_audio_unlock(void);
// The device callback: asks the installed pull callback for at most 16 KiB at a time.
void psx_sdl3_audio_feed(void* userdata, uint8_t* stream, int length);

}  // extern "C"
