// Bit streams and the canonical Huffman code of compressed CHD hunk maps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace PS1 {

// Hunk map entry types.
constexpr uint8_t kChdMapNone = 4;  // stored uncompressed
// The offset field of this type holds the number of an earlier hunk, not a file position.
constexpr uint8_t kChdMapSelf = 5;
constexpr uint8_t kChdMapParent = 6;
// Types 7 to 13 occur just in packed maps; load_map turns them into a repeated type, kChdMapSelf
// or kChdMapParent.
constexpr uint8_t kChdMapRleSmall = 7;
constexpr uint8_t kChdMapRleLarge = 8;
constexpr uint8_t kChdMapSelf0 = 9;
constexpr uint8_t kChdMapSelf1 = 10;
constexpr uint8_t kChdMapParentSelf = 11;
constexpr uint8_t kChdMapParent0 = 12;
constexpr uint8_t kChdMapParent1 = 13;
constexpr uint8_t kChdMapZero = 0xFE;  // plain maps only: a hunk of zeros (never stored in a file)

// Stores the low n bytes of v, most significant first, and drops higher bits: 0x4C80 in 3 bytes
// gives 00 4C 80.
inline void put_be(uint8_t* p, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
}

// MSB-first bit reader; reading past the end yields zeros and sets overrun().
class ChdBitReader {
public:
    ChdBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t read(int bits) {
        uint32_t v = peek(bits);
        pos_ += size_t(bits);
        // The flag stays set once raised, so a caller can decode a long run and test overrun()
        // once at the end.
        if (pos_ > size_ * 8) overrun_ = true;
        return v;
    }
    // Does not raise the flag: decode_one peeks a full max_bits even where the last code in the
    // data is shorter.
    uint32_t peek(int bits) const {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i) {
            size_t p = pos_ + size_t(i);
            uint32_t bit = p < size_ * 8 ? (data_[p >> 3] >> (7 - (p & 7))) & 1 : 0;
            v = (v << 1) | bit;
        }
        return v;
    }
    void skip(int bits) {
        pos_ += size_t(bits);
        if (pos_ > size_ * 8) overrun_ = true;
    }
    bool overrun() const { return overrun_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

class ChdBitWriter {
public:
    void write(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            // A fresh zero byte is added at each byte boundary, so unused low bits stay zero.
            // Writing 5 in 3 bits gives 0xA0.
            if ((count_ & 7) == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (count_ & 7));
            ++count_;
        }
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

// Canonical Huffman code as CHD maps use it: code lengths sent run-length coded, codes assigned
// from the longest length down.
class ChdHuffman {
public:
    ChdHuffman(int num_codes, int max_bits) : num_codes_(num_codes), max_bits_(max_bits), lengths_(num_codes, 0),
                                              codes_(num_codes, 0) {}

    bool import_tree_rle(ChdBitReader& bits) {
        const int field = max_bits_ >= 16 ? 5 : max_bits_ >= 8 ? 4 : 3;
        int node = 0;
        while (node < num_codes_) {
            int n = int(bits.read(field));
            // A field of 1 is an escape: 1,1 means one length of 1, while 1,n,r means r + 3 copies
            // of n. With 4-bit fields 1,0,5 gives eight zero lengths.
            if (n != 1) {
                lengths_[size_t(node++)] = uint8_t(n);
                continue;
            }
            n = int(bits.read(field));
            if (n == 1) {
                lengths_[size_t(node++)] = 1;
                continue;
            }
            int repeat = int(bits.read(field)) + 3;
            if (node + repeat > num_codes_) return false;
            while (repeat--) lengths_[size_t(node++)] = uint8_t(n);
        }
        // assign_codes has to run before build_lookup, which places the codes it hands out.
        return !bits.overrun() && assign_codes() && build_lookup();
    }

    // Writes every length as it is (no runs); lengths of 1 are escaped.
    void export_tree_plain(ChdBitWriter& w) const {
        const int field = max_bits_ >= 16 ? 5 : max_bits_ >= 8 ? 4 : 3;
        for (int i = 0; i < num_codes_; ++i) {
            if (lengths_[size_t(i)] == 1) {
                w.write(1, field);
                w.write(1, field);
            } else {
                w.write(lengths_[size_t(i)], field);
            }
        }
    }

    // Enough for encode and export_tree_plain; the decode table is filled by import_tree_rle
    // alone. The vector must hold num_codes entries.
    bool set_lengths(const std::vector<uint8_t>& lengths) {
        lengths_ = lengths;
        return assign_codes();
    }

    uint32_t decode_one(ChdBitReader& bits) const {
        // An entry packs the symbol above five bits of code length, so symbol 3 with length 2 is
        // 0x62. Just that length is skipped, not the bits peeked beyond it.
        const uint16_t entry = lookup_[bits.peek(max_bits_)];
        bits.skip(entry & 0x1F);
        return entry >> 5;
    }

    void encode(ChdBitWriter& w, uint32_t symbol) const { w.write(codes_[symbol], lengths_[symbol]); }

private:
    // Turns the count per length into the first code of that length, then numbers symbols in
    // order. Lengths 1,2,2 give codes 1, 00 and 01.
    bool assign_codes() {
        uint32_t histo[33] = {};
        for (int i = 0; i < num_codes_; ++i) {
            if (lengths_[size_t(i)] > max_bits_) return false;
            histo[lengths_[size_t(i)]]++;
        }
        uint32_t start = 0;
        for (int len = 32; len > 0; --len) {
            const uint32_t next = (start + histo[len]) >> 1;
            // An odd sum would leave a node without its sibling. Length 1 is exempt so that a tree
            // with a single one-bit code passes.
            if (len != 1 && next * 2 != start + histo[len]) return false;
            histo[len] = start;
            start = next;
        }
        for (int i = 0; i < num_codes_; ++i)
            if (lengths_[size_t(i)] > 0) codes_[size_t(i)] = histo[lengths_[size_t(i)]]++;
        return true;
    }

    bool build_lookup() {
        // Unused table slots decode as symbol 0 with no bits, which the map decoder then rejects
        // through its CRC.
        lookup_.assign(size_t(1) << max_bits_, 0);
        for (int i = 0; i < num_codes_; ++i) {
            const int len = lengths_[size_t(i)];
            if (len == 0) continue;
            const int shift = max_bits_ - len;
            // A short code owns every slot that starts with its bits: with max_bits 8, the 3-bit
            // code 101 fills slots 160 to 191.
            const uint32_t first = codes_[size_t(i)] << shift;
            const uint32_t count = 1u << shift;
            // Too many short codes run past the table: a third code of length 1 would start at
            // slot 256 of 256.
            if (first + count > lookup_.size()) return false;
            for (uint32_t k = 0; k < count; ++k) lookup_[first + k] = uint16_t((i << 5) | len);
        }
        return true;
    }

    int num_codes_;
    int max_bits_;
    std::vector<uint8_t> lengths_;
    std::vector<uint32_t> codes_;
    std::vector<uint16_t> lookup_;
};

}  // namespace PS1
