// The present-image ring: RGB565 thumbnails, 120 rows high, of the last 600 presented pictures,
// addressable by frame number or by present sequence number.
#pragma once

#include <cstdint>

extern "C" {

enum { PRESENT_IMAGE_SLOTS = 600, PRESENT_IMAGE_H = 120, PRESENT_IMAGE_MAX_W = 720 };

int present_image_ring_thumb_w(int width, int height);
bool present_image_ring_accepting(void);
// A thumbnail-sized image (width x 120), four bytes a pixel (R, G, B, ignored).
void present_image_ring_push(int32_t frame, const uint8_t* pixels, int width, int stride_bytes, int bottom_up);
// A full-size ARGB8888 image, box-filtered down to a thumbnail.
void present_image_ring_push_argb(int32_t frame, const uint32_t* pixels, int width, int height, int stride_pixels);
int present_image_ring_set_frozen(int on);
bool present_image_ring_frozen(void);
int present_image_ring_span(uint32_t* oldest, uint32_t* newest, int* count);
uint32_t present_image_ring_sequence_span(uint32_t* oldest, uint32_t* newest);
// Newly allocated RGB888 copies (caller frees with free()).
bool present_image_ring_get_rgb(int32_t frame, uint8_t** pixels, int* width, int* height);
bool present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** pixels, int* width, int* height,
                                         int32_t* frame);

}  // extern "C"
