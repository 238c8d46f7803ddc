// The audio stream over SDL2's audio device. SDL2 has no separate stream object: the open device is
// the stream, its callback plays the stream's get-callback, and the device lock is the stream lock.
#include "host/audio/sdl_audio.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>

namespace {

// Keeps at most one SDL device open and turns each call made without one into a no-op, zero or -1.
// Opening installs the pull callback, or none, which leaves the device in SDL's queue mode; resume
// then starts playback. The callback pointer is atomic because the device thread reads it while
// the emulation side sets and clears it.
constexpr int kFeedChunkBytes = 16384;

SDL_AudioDeviceID s_audio_stream = 0;
std::atomic<PsxAudioPullFn> s_audio_callback{nullptr};
void* s_audio_userdata = nullptr;

}  // namespace

extern "C" {

// Splits a request into chunks: 40000 bytes become pulls of 16384, 16384 and 7232. The pointer is
// reloaded for each chunk, and once it is null the rest is filled with silence.
void psx_sdl3_audio_feed(void*, uint8_t* stream, int length) {
  int done = 0;
  while (done < length) {
    const PsxAudioPullFn fn = s_audio_callback.load(std::memory_order_acquire);
    if (!fn) {
      std::memset(stream + done, 0, size_t(length - done));
      return;
    }
    const int n = length - done < kFeedChunkBytes ? length - done : kFeedChunkBytes;
    fn(s_audio_userdata, stream + done, n);
    done += n;
  }
}

uint32_t psx_sdl_audio_open(const PsxAudioRequest* request, PsxAudioRequest* obtained) {
  if (!request || s_audio_stream) return 0;
  SDL_AudioSpec want{};
  want.freq = request->rate;
  want.format = SDL_AudioFormat(request->format);
  want.channels = request->channels;
  want.samples = request->samples;
  if (request->callback) {
    // Stored before the release store, so a thread that acquires the pointer also sees its
    // userdata.
    s_audio_userdata = request->userdata;
    s_audio_callback.store(request->callback, std::memory_order_release);
    want.callback = psx_sdl3_audio_feed;
  }
  SDL_AudioSpec have{};
  // Allowed changes are 0, so SDL converts to the hardware format itself and the requested values,
  // reported below, stay true for the caller.
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) {
    s_audio_callback.store(nullptr, std::memory_order_release);
    s_audio_userdata = nullptr;
    return 0;
  }
  s_audio_stream = dev;
  if (obtained) {
    std::memset(obtained, 0, sizeof *obtained);
    obtained->rate = request->rate;
    obtained->format = request->format;
    obtained->channels = request->channels;
    obtained->samples = request->samples;
  }
  return dev;
}

int psx_sdl_audio_resume(void) {
  if (!s_audio_stream) return -1;
  SDL_PauseAudioDevice(s_audio_stream, 0);
  return 0;
}

int psx_sdl_audio_queue(const void* bytes, uint32_t length) {
  if (!s_audio_stream) return -1;
  return SDL_QueueAudio(s_audio_stream, bytes, length) == 0 ? 0 : -1;
}

void psx_sdl_audio_set_paused(uint32_t device, int paused) {
  // An id other than the open device's is ignored.
  if (s_audio_stream && device == s_audio_stream) SDL_PauseAudioDevice(s_audio_stream, paused ? 1 : 0);
}

void psx_sdl_audio_close(uint32_t) {
  if (!s_audio_stream) return;
  SDL_CloseAudioDevice(s_audio_stream);  // waits for a running callback to finish
  s_audio_stream = 0;
  // Cleared only after the close, so no running callback loses its userdata.
  s_audio_callback.store(nullptr, std::memory_order_release);
  s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(void) {
  if (s_audio_stream) SDL_ClearQueuedAudio(s_audio_stream);
}

uint32_t psx_sdl_audio_queued_size(void) { return s_audio_stream ? SDL_GetQueuedAudioSize(s_audio_stream) : 0; }

void psx_sdl_audio_lock(void) {
  if (s_audio_stream) SDL_LockAudioDevice(s_audio_stream);
}

void psx_sdl_audio_unlock(void) {
  if (s_audio_stream) SDL_UnlockAudioDevice(s_audio_stream);
}

}  // extern "C"
