// Raw DEFLATE decoding for the archive installer: canonical Huffman tables and an inflater whose
// output never grows past a size the caller declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuenvarV4 {

struct DeflateHuffman {
    uint16_t count[16] = {};      // symbols per code length; [0] those that take no part
    std::vector<uint16_t> symbol;  // used symbols by length, then by number
};

// Canonical table from one length per symbol. False for a length above 15, no used length at all,
// or an over-subscribed set; incomplete sets are accepted.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& table);

// Decodes a raw stream into `out` (replaced), refusing to produce more than `limit` bytes and any
// stream that is truncated, malformed or copies from before its start.
bool inflate_raw(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out);

}  // namespace QuenvarV4
