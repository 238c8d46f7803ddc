// Dump files of a replacements-folder pack, written on its worker thread: a PNG of one IDAT chunk
// holding stored (uncompressed) deflate blocks, made under a ".partial-N" name and published under the
// final name only when complete. An existing file is never replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "common/checksum.h"
#include "hd_textures/duck_pack/internal.h"

namespace duck_pack {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kStoredBlockMax = 65535;
constexpr uint32_t kAdlerModulus = 65521;
// A crash leaves ".partial-N" files behind and every run counts from 1 again: so many taken names in a
// row are passed over before creation counts as failed.
constexpr int kTemporaryNameTries = 64;

std::atomic<uint64_t> dump_sequence{0};
// One dump PNG is produced at a time in the process, whichever pack writes it.
std::mutex png_writer_mutex;

void put_be32(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

bool png_chunk(FILE* file, const char* type, const uint8_t* data, size_t length) {
    uint8_t head[8], tail[4];
    put_be32(head, uint32_t(length));
    for (int i = 0; i < 4; ++i) head[4 + i] = uint8_t(type[i]);
    uint32_t crc = crc32_update(0xFFFFFFFFu, head + 4, 4);
    if (length) crc = crc32_update(crc, data, length);
    put_be32(tail, ~crc);
    return std::fwrite(head, 1, 8, file) == 8 && (length == 0 || std::fwrite(data, 1, length, file) == length) &&
           std::fwrite(tail, 1, 4, file) == 4;
}

// Ends the job with its text; a temporary that was created goes.
bool fail(std::string& error, const char* text, const std::string& temp = {}) {
    if (!temp.empty()) ::unlink(temp.c_str());
    error = text;
    return false;
}

bool exists_as_anything(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Filesystems without hard links answer so.
bool link_unsupported(int e) { return e == EPERM || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS; }

// temp under the final name, unless that exists; true also when it does.
bool publish(const std::string& temp, const std::string& path) {
    if (::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST) return true;
    if (!link_unsupported(errno)) return false;
    return ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0 || errno == EEXIST;
}

}  // namespace

uint32_t adler32_of(const uint8_t* data, size_t size) {
    uint32_t a = 1, b = 0;
    while (size) {
        // 5552 bytes is the longest run whose sums cannot overflow 32 bits before the modulus.
        size_t n = size < 5552 ? size : 5552;
        size -= n;
        while (n--) {
            a += *data++;
            b += a;
        }
        a %= kAdlerModulus;
        b %= kAdlerModulus;
    }
    return b << 16 | a;
}

std::vector<uint8_t> zlib_stored(const uint8_t* data, size_t size) {
    const size_t blocks = size == 0 ? 1 : (size + kStoredBlockMax - 1) / kStoredBlockMax;
    std::vector<uint8_t> out(2 + size + 5 * blocks + 4);
    uint8_t* at = out.data();
    *at++ = 0x78;  // deflate, 32 KiB window
    *at++ = 0x01;  // no preset dictionary, fastest; 0x7801 is a multiple of 31
    size_t done = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t n = std::min(kStoredBlockMax, size - done);
        *at++ = b + 1 == blocks ? 1 : 0;
        *at++ = uint8_t(n);
        *at++ = uint8_t(n >> 8);
        *at++ = uint8_t(~n);
        *at++ = uint8_t(~n >> 8);
        if (n) std::copy_n(data + done, n, at);
        at += n;
        done += n;
    }
    put_be32(at, adler32_of(data, size));
    return out;
}

bool png_write_channels(FILE* file, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels) {
    static const uint8_t colour_type[] = {0, 0, 4, 2, 6};
    if (channels < 1 || channels > 4 || width == 0 || height == 0) return false;
    std::vector<uint8_t> raw, stream;
    try {
        const size_t row = size_t(width) * channels;
        raw.resize((row + 1) * height);
        for (uint32_t y = 0; y < height; ++y) {
            raw[(row + 1) * y] = 0;  // filter: none
            std::copy_n(pixels + row * y, row, raw.data() + (row + 1) * y + 1);
        }
        stream = zlib_stored(raw.data(), raw.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    raw = {};
    uint8_t ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;
    ihdr[9] = colour_type[channels];
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    return std::fwrite(kPngSignature, 1, 8, file) == 8 && png_chunk(file, "IHDR", ihdr, sizeof ihdr) &&
           png_chunk(file, "IDAT", stream.data(), stream.size()) && png_chunk(file, "IEND", nullptr, 0);
}

bool write_dump(const Dump& dump, std::string& error) {
    namespace fs = std::filesystem;
    const std::string& path = dump.path;
    std::error_code ec;
    const fs::path dir = fs::path(path).parent_path();
    if (!dir.empty()) fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create texture dump directory: " + ec.message();
        return false;
    }
    if (exists_as_anything(path)) return true;
    if (!dump.image) return fail(error, "texture dump allocation failed");

    std::string temp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < kTemporaryNameTries; ++tries) {
        temp = path + ".partial-" + std::to_string(++dump_sequence);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(error, "cannot create temporary texture dump PNG");
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return fail(error, "cannot create temporary texture dump PNG", temp);
    }
    bool written;
    {
        std::lock_guard<std::mutex> guard(png_writer_mutex);
        const Image& image = *dump.image;
        written = image.rgba.size() == size_t(image.width) * image.height * 4 &&
                  png_write_channels(file, image.rgba.data(), image.width, image.height, 4) && !std::ferror(file);
    }
    if (std::fclose(file) != 0) written = false;
    if (!written) return fail(error, "cannot write texture dump PNG", temp);
    if (!publish(temp, path)) return fail(error, "cannot publish texture dump PNG", temp);
    ::unlink(temp.c_str());
    return true;
}

}  // namespace duck_pack
