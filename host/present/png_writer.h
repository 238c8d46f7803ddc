// A small PNG encoder for 24-bit RGB pictures: one zlib stream of stored deflate blocks, no compression.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

enum { PNG_STORED_BLOCK_MAX = 65535 };

// Writes the whole file; 1 when the stream reports no error afterwards, 0 on allocation or stream
// failure. pixels: width x height x 3 bytes (R, G, B), rows top to bottom, packed.
int png_write_rgb(FILE* stream, const uint8_t* pixels, uint32_t width, uint32_t height);
// One chunk: big-endian length, type, data, CRC-32 of type and data.
void png_chunk(FILE* stream, const char* type, const uint8_t* data, uint32_t length);

}  // extern "C"
