#include "mod_system/archive/deflate_inflate.h"

namespace QuenvarV4 {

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

class Inflater {
public:
    Inflater(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out)
        : data_(data), size_(size), limit_(limit), out_(out) {}

    bool run() {
        out_.clear();
        out_.reserve(limit_);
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

private:
    bool bits(int n, uint32_t& value) {
        while (held_ < n) {
            if (pos_ >= size_) return false;
            buffer_ |= uint32_t(data_[pos_++]) << held_;
            held_ += 8;
        }
        value = buffer_ & ((1u << n) - 1);
        buffer_ >>= n;
        held_ -= n;
        return true;
    }

    // Canonical decoding one bit at a time, codes of each length following those one bit shorter.
    bool decode(const DeflateHuffman& h, uint32_t& symbol) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 15; ++len) {
            uint32_t bit;
            if (!bits(1, bit)) return false;
            code |= int(bit);
            const int count = h.count[len];
            if (code - first < count) {
                symbol = h.symbol[size_t(index + code - first)];
                return true;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return false;  // a code the incomplete set does not have
    }

    bool stored() {
        buffer_ = 0;
        held_ = 0;
        if (size_ - pos_ < 4) return false;
        const uint32_t len = data_[pos_] | uint32_t(data_[pos_ + 1]) << 8;
        const uint32_t nlen = data_[pos_ + 2] | uint32_t(data_[pos_ + 3]) << 8;
        pos_ += 4;
        if ((len ^ 0xFFFFu) != nlen) return false;
        if (size_ - pos_ < len || limit_ - out_.size() < len) return false;
        out_.insert(out_.end(), data_ + pos_, data_ + pos_ + len);
        pos_ += len;
        return true;
    }

    bool fixed() {
        static const auto tables = [] {
            std::vector<uint8_t> lit(288), dist(30, 5);
            for (int i = 0; i < 144; ++i) lit[size_t(i)] = 8;
            for (int i = 144; i < 256; ++i) lit[size_t(i)] = 9;
            for (int i = 256; i < 280; ++i) lit[size_t(i)] = 7;
            for (int i = 280; i < 288; ++i) lit[size_t(i)] = 8;
            std::pair<DeflateHuffman, DeflateHuffman> t;
            build_huffman(lit, t.first);
            build_huffman(dist, t.second);
            return t;
        }();
        return codes(tables.first, tables.second);
    }

    bool dynamic() {
        uint32_t hlit, hdist, hclen;
        if (!bits(5, hlit) || !bits(5, hdist) || !bits(4, hclen)) return false;
        hlit += 257;
        hdist += 1;
        hclen += 4;
        std::vector<uint8_t> cl(19, 0);
        for (uint32_t i = 0; i < hclen; ++i) {
            uint32_t v;
            if (!bits(3, v)) return false;
            cl[kCodeLengthOrder[i]] = uint8_t(v);
        }
        DeflateHuffman clh;
        if (!build_huffman(cl, clh)) return false;
        std::vector<uint8_t> lengths;
        lengths.reserve(hlit + hdist);
        while (lengths.size() < hlit + hdist) {
            uint32_t sym;
            if (!decode(clh, sym)) return false;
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
            if (lengths.size() + repeat > hlit + hdist) return false;
            lengths.insert(lengths.end(), repeat, value);
        }
        DeflateHuffman lit, dist;
        if (!build_huffman(std::vector<uint8_t>(lengths.begin(), lengths.begin() + hlit), lit)) return false;
        if (!build_huffman(std::vector<uint8_t>(lengths.begin() + hlit, lengths.end()), dist)) return false;
        return codes(lit, dist);
    }

    bool codes(const DeflateHuffman& lit, const DeflateHuffman& dist) {
        for (;;) {
            uint32_t sym;
            if (!decode(lit, sym)) return false;
            if (sym < 256) {
                if (out_.size() >= limit_) return false;
                out_.push_back(uint8_t(sym));
                continue;
            }
            if (sym == 256) return true;
            sym -= 257;
            if (sym >= 29) return false;
            uint32_t extra;
            if (!bits(kLengthExtra[sym], extra)) return false;
            const size_t len = kLengthBase[sym] + extra;
            uint32_t dsym;
            if (!decode(dist, dsym) || dsym >= 30) return false;
            if (!bits(kDistExtra[dsym], extra)) return false;
            const size_t distance = kDistBase[dsym] + extra;
            if (distance > out_.size()) return false;
            if (limit_ - out_.size() < len) return false;
            // Byte by byte: a copy may overlap the bytes it produces.
            const size_t from = out_.size() - distance;
            for (size_t i = 0; i < len; ++i) out_.push_back(out_[from + i]);
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t buffer_ = 0;
    int held_ = 0;
    size_t limit_;
    std::vector<uint8_t>& out_;
};

}  // namespace

bool inflate_raw(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
    return Inflater(data, size, limit, out).run();
}

}  // namespace QuenvarV4
