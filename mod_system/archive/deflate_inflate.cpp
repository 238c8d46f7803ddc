/*
 * Turns a raw DEFLATE stream into bytes in a buffer sized up front to the caller's limit.
 * inflate_raw makes one Inflater and calls run, which loops over the blocks: a compressed block
 * gets its literal and distance tables from fixed or dynamic and hands both to codes, while stored
 * copies bytes straight across. These steps share one bit buffer, filled by refill and drained by
 * bits and decode, and one output count, so they must run in stream order. A false from a step
 * ends the whole decode and leaves the output empty.
 */
#include "mod_system/archive/deflate_inflate.h"

#include <cstring>
#include <memory>

namespace QuenvarV4 {

// A counting sort: count holds the size of each length's group, offset its first slot in symbol,
// and symbols enter in numeric order. Lengths 2, 1, 0, 2 give symbol the contents 1, 0, 3.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& table) {
    for (uint16_t& c : table.count) c = 0;
    table.symbol.clear();
    for (const uint8_t len : lengths) {
        if (len > 15) return false;
        ++table.count[len];
    }
    if (table.count[0] == lengths.size()) return false;
    int left = 1;
    for (int n = 1; n <= 15; ++n) {
        // left is the number of codes still free at length n, doubling with each added bit. Three
        // symbols of length 1 give 2 * 1 - 3 = -1, more than can exist, so the set is refused; two
        // of length 2 leave 2 free and pass.
        left = 2 * left - table.count[n];
        if (left < 0) return false;
    }
    uint16_t offset[16] = {};
    for (int n = 1; n < 15; ++n) offset[n + 1] = uint16_t(offset[n] + table.count[n]);
    table.symbol.resize(lengths.size() - table.count[0]);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) table.symbol[offset[lengths[s]]++] = uint16_t(s);
    return true;
}

namespace {

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Codes up to kFastBits long decode with one table look-up on the low bits of the buffer; longer
// ones walk the canonical table bit by bit.
constexpr int kFastBits = 10;

struct FastHuffman {
    DeflateHuffman table;
    uint16_t fast[1 << kFastBits] = {};  // symbol | length << 9; 0 where a longer code starts
};

bool build_fast(const std::vector<uint8_t>& lengths, FastHuffman& h) {
    if (!build_huffman(lengths, h.table)) return false;
    for (uint16_t& e : h.fast) e = 0;
    uint32_t code = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
        for (uint32_t i = 0; i < h.table.count[len]; ++i, ++code, ++index) {
            if (len > kFastBits) continue;
            // The first bit of a code arrives lowest in the buffer, so the code is mirrored to
            // make an index. Code 10 of length 2 becomes 01, and its entry is repeated at 1, 5, 9
            // and on to 1021, so the bits after the code do not matter.
            uint32_t reversed = 0;
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
            const uint16_t entry = uint16_t(h.table.symbol[index] | len << 9);
            for (uint32_t k = reversed; k < (1u << kFastBits); k += 1u << len) h.fast[k] = entry;
        }
        code <<= 1;
    }
    return true;
}

class Inflater {
public:
    Inflater(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out)
        : data_(data), size_(size), limit_(limit), out_(out) {}

    bool run() {
        // Sized once for the whole decode: dst_ points into this vector, which must not be resized
        // until blocks returns.
        out_.assign(limit_, 0);
        dst_ = out_.data();
        bool ok = blocks();
        out_.resize(ok ? n_ : 0);
        return ok;
    }

private:
    bool blocks() {
        for (;;) {
            uint32_t final_block, type;
            if (!bits(1, final_block) || !bits(2, type)) return false;
            bool ok = false;
            if (type == 0) ok = stored();
            else if (type == 1) ok = fixed();
            else if (type == 2) ok = dynamic();
            if (!ok) return false;
            if (final_block) return true;
        }
    }

    void refill() {
        // Loads whole bytes while at least 8 of the 64 bits are free. At the end of the input it
        // adds less or nothing, so callers compare held_ again afterwards.
        while (held_ <= 56 && pos_ < size_) {
            buffer_ |= uint64_t(data_[pos_++]) << held_;
            held_ += 8;
        }
    }

    // n may be 0, as for length codes without extra bits: the value is then 0 and nothing is
    // taken. On failure no bits are consumed.
    bool bits(int n, uint32_t& value) {
        if (held_ < n) refill();
        if (held_ < n) return false;
        value = uint32_t(buffer_ & ((uint64_t(1) << n) - 1));
        buffer_ >>= n;
        held_ -= n;
        return true;
    }

    bool decode(const FastHuffman& h, uint32_t& symbol) {
        if (held_ < 15) refill();
        const uint16_t e = h.fast[buffer_ & ((1u << kFastBits) - 1)];
        const int len = e >> 9;
        // Near the end of the input the index contains zero bits that were not read, so an entry
        // counts only if its whole length is held.
        if (len != 0 && len <= held_) {
            symbol = e & 511;
            buffer_ >>= len;
            held_ -= len;
            return true;
        }
        // Canonical decoding one bit at a time, codes of each length following those one bit shorter.
        int code = 0, first = 0, index = 0;
        // With code lengths 1, 2, 2 and the bits 1 then 0: at n = 1, code 1 is not below first 0 +
        // count 1, so index becomes 1 and first and code become 2; at n = 2, code - first is 0,
        // which picks symbol[1].
        for (int n = 1; n <= 15 && n <= held_; ++n) {
            code |= int((buffer_ >> (n - 1)) & 1);
            const int count = h.table.count[n];
            if (code - first < count) {
                symbol = h.table.symbol[size_t(index + code - first)];
                buffer_ >>= n;
                held_ -= n;
                return true;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return false;  // out of input, or a code the incomplete set does not have
    }

    bool stored() {
        uint32_t skip, len, nlen;
        // refill adds whole bytes, so held_ & 7 is the rest of the current byte; a stored block's
        // lengths start at the next byte boundary.
        if (!bits(held_ & 7, skip) || !bits(16, len) || !bits(16, nlen)) return false;
        if ((len ^ 0xFFFFu) != nlen) return false;
        // Whole bytes still in the buffer go back to the input.
        pos_ -= size_t(held_ / 8);
        buffer_ = 0;
        held_ = 0;
        if (size_ - pos_ < len || limit_ - n_ < len) return false;
        // With a limit of 0 dst_ may be null, which memcpy must not be given even for no bytes.
        if (len) std::memcpy(dst_ + n_, data_ + pos_, len);
        n_ += len;
        pos_ += len;
        return true;
    }

    bool fixed() {
        // Built at the first fixed block and shared from then on. The 30 distance codes of 5 bits
        // leave 2 of 32 unused, which build_huffman accepts and decode refuses.
        static const auto tables = [] {
            std::vector<uint8_t> lit(288), dist(30, 5);
            for (int i = 0; i < 144; ++i) lit[size_t(i)] = 8;
            for (int i = 144; i < 256; ++i) lit[size_t(i)] = 9;
            for (int i = 256; i < 280; ++i) lit[size_t(i)] = 7;
            for (int i = 280; i < 288; ++i) lit[size_t(i)] = 8;
            auto t = std::make_unique<std::pair<FastHuffman, FastHuffman>>();
            build_fast(lit, t->first);
            build_fast(dist, t->second);
            return t;
        }();
        return codes(tables->first, tables->second);
    }

    bool dynamic() {
        uint32_t hlit, hdist, hclen;
        if (!bits(5, hlit) || !bits(5, hdist) || !bits(4, hclen)) return false;
        hlit += 257;
        hdist += 1;
        hclen += 4;
        // Lengths not sent stay 0, so those symbols get no code: with hclen 4, just 16, 17, 18 and
        // 0 can have one.
        std::vector<uint8_t> cl(19, 0);
        for (uint32_t i = 0; i < hclen; ++i) {
            uint32_t v;
            if (!bits(3, v)) return false;
            cl[kCodeLengthOrder[i]] = uint8_t(v);
        }
        if (!build_fast(cl, lengths_code_)) return false;
        std::vector<uint8_t> lengths;
        lengths.reserve(hlit + hdist);
        // Literal and distance lengths arrive as one sequence, and a repeat may cross from the
        // first set into the second, so they are split after both are read.
        while (lengths.size() < hlit + hdist) {
            uint32_t sym;
            if (!decode(lengths_code_, sym)) return false;
            if (sym < 16) {
                lengths.push_back(uint8_t(sym));
                continue;
            }
            uint8_t value = 0;
            uint32_t repeat;
            if (sym == 16) {
                if (lengths.empty()) return false;
                value = lengths.back();
                if (!bits(2, repeat)) return false;
                repeat += 3;
            } else if (sym == 17) {
                if (!bits(3, repeat)) return false;
                repeat += 3;
            } else {
                if (!bits(7, repeat)) return false;
                repeat += 11;
            }
            // With 257 + 1 lengths due and 256 read, a repeat of 3 would make 259 and is refused.
            if (lengths.size() + repeat > hlit + hdist) return false;
            lengths.insert(lengths.end(), repeat, value);
        }
        if (!build_fast(std::vector<uint8_t>(lengths.begin(), lengths.begin() + hlit), lit_)) return false;
        if (!build_fast(std::vector<uint8_t>(lengths.begin() + hlit, lengths.end()), dist_)) return false;
        return codes(lit_, dist_);
    }

    bool codes(const FastHuffman& lit, const FastHuffman& dist) {
        for (;;) {
            uint32_t sym;
            if (!decode(lit, sym)) return false;
            if (sym < 256) {
                if (n_ >= limit_) return false;
                dst_[n_++] = uint8_t(sym);
                continue;
            }
            if (sym == 256) return true;
            sym -= 257;
            // A dynamic block can give codes to 286 and 287, which have no row in the length
            // tables. Symbol 270 becomes index 13: base 23 plus two extra bits, a length of 23 to
            // 26.
            if (sym >= 29) return false;
            uint32_t extra;
            if (!bits(kLengthExtra[sym], extra)) return false;
            const size_t len = kLengthBase[sym] + extra;
            uint32_t dsym;
            if (!decode(dist, dsym) || dsym >= 30) return false;
            if (!bits(kDistExtra[dsym], extra)) return false;
            const size_t distance = kDistBase[dsym] + extra;
            if (distance > n_ || limit_ - n_ < len) return false;
            uint8_t* to = dst_ + n_;
            const uint8_t* from = to - distance;
            // memcpy needs separate ranges. Distance 1 and length 4 after one byte must repeat
            // that byte four times, which works only by reading bytes just written.
            if (distance >= len) {
                std::memcpy(to, from, len);
            } else {
                for (size_t i = 0; i < len; ++i) to[i] = from[i];  // overlapping: repeats what it writes
            }
            n_ += len;
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    // Unread bits, the next one lowest. Bits from held_ upwards are 0, which refill needs when it
    // ORs a new byte in.
    uint64_t buffer_ = 0;
    int held_ = 0;
    size_t limit_;
    std::vector<uint8_t>& out_;
    uint8_t* dst_ = nullptr;
    size_t n_ = 0;
    FastHuffman lengths_code_, lit_, dist_;
};

}  // namespace

// data must not point into out, which is overwritten before the first input byte is read.
bool inflate_raw(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
    return Inflater(data, size, limit, out).run();
}

}  // namespace QuenvarV4
