// Hunk codecs of CHD version 5 images: the CD codecs (sector data and subcode compressed apart,
// sync and parity of verifying sectors rebuilt on decode) over deflate, LZMA, zstd and FLAC, and
// the plain whole-hunk codecs over deflate, LZMA and zstd.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

constexpr uint32_t chd_tag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

constexpr uint32_t kChdCodecNone = 0;
constexpr uint32_t kChdCodecZlib = chd_tag('z', 'l', 'i', 'b');
constexpr uint32_t kChdCodecLzma = chd_tag('l', 'z', 'm', 'a');
constexpr uint32_t kChdCodecZstd = chd_tag('z', 's', 't', 'd');
constexpr uint32_t kChdCodecCdZlib = chd_tag('c', 'd', 'z', 'l');
constexpr uint32_t kChdCodecCdLzma = chd_tag('c', 'd', 'l', 'z');
constexpr uint32_t kChdCodecCdZstd = chd_tag('c', 'd', 'z', 's');
constexpr uint32_t kChdCodecCdFlac = chd_tag('c', 'd', 'f', 'l');

constexpr uint32_t kChdFrameBytes = 2448;  // 2352-byte sector + 96 bytes of subcode
constexpr uint32_t kChdSubcodeBytes = 96;

bool chd_codec_known(uint32_t codec);
std::string chd_codec_name(uint32_t codec);

// Decoder state kept between hunks (inflate, zstd and LZMA contexts, scratch buffers).
class ChdDecoder {
public:
    explicit ChdDecoder(uint32_t hunk_bytes);
    ~ChdDecoder();
    ChdDecoder(const ChdDecoder&) = delete;
    ChdDecoder& operator=(const ChdDecoder&) = delete;
    // Decodes one hunk of `hunk_bytes` bytes; false on any malformed or short stream.
    bool decode(uint32_t codec, const uint8_t* src, size_t src_len, uint8_t* dst);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Compresses one hunk; false when the codec cannot represent it (the caller then stores it raw).
bool chd_encode_hunk(uint32_t codec, const uint8_t* src, uint32_t hunk_bytes, std::vector<uint8_t>* out);

}  // namespace PS1
