// What the OpenGL renderer's presentation asks of the host and the diagnostics: pacing and the
// latency marks, the on-screen display images, the host overlay, PNG writing for screenshots and the
// screenshot requests of the diagnostics. host/ and debug/ define them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

// Pacing.
int psx_present_vsync_owns_cadence(void);
void latency_ring_mark(int phase);  // 1 paced, 2 swap begin, 3 swap end

// On-screen display and the host's overlay.
bool host_osd_needs_present(void);
bool host_osd_image(const uint32_t** pixels, int* width, int* height);
bool host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
void host_osd_present_done(void);
void psx_host_overlay_draw(int width, int height);

// Screenshots.
int png_write_rgb(FILE* stream, const uint8_t* pixels, uint32_t width, uint32_t height);
int present_shot_take(char* path, size_t capacity);
void present_shot_done(int ok);

}  // extern "C"
