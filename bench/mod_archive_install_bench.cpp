// Installing a mod package from a 64 MiB ZIP archive of 2,000 deflated entries, against the same
// extraction done with zlib (inflate, CRC-32 and one file written per entry) and against zlib's inflate
// alone. Prints MiB/s and ratios (target: the install at least 0.5 of the zlib extraction) and the
// installer's peak memory against archive + largest entry + 16 MiB (measured in a fresh process).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mod_system/archive/deflate_inflate.h"
#include "mod_system/packages/mod_package.h"
#include "tests/support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kEntries = 2000;
constexpr size_t kTotal = 64u << 20;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Entry {
    std::string name;
    std::vector<uint8_t> raw, packed;
};

// Game-like content: runs of text, tables of small numbers and stretches of noise.
std::vector<Entry> make_entries() {
    // The fixed seed gives the same entries on every run, so figures from different runs compare
    // the same data.
    std::mt19937 rng(65);
    std::vector<Entry> entries(kEntries);
    const size_t each = kTotal / kEntries;
    for (size_t i = 0; i < kEntries; ++i) {
        Entry& e = entries[i];
        e.name = "data/" + std::to_string(i % 40) + "/entry" + std::to_string(i) + ".bin";
        e.raw.resize(each);
        // Each pass fills one run of a single kind, 256 to 4351 bytes long and cut at the end of
        // the entry; the inner loop moves j along with k. Text repeats every 42 bytes and starts
        // at a phase that depends on i, the table repeats every 68 bytes (0 to 16, four times
        // each), and noise hardly compresses.
        for (size_t j = 0; j < each;) {
            const int kind = int(rng() % 3);
            const size_t run = std::min<size_t>(each - j, 256 + rng() % 4096);
            for (size_t k = 0; k < run; ++k, ++j) {
                if (kind == 0) e.raw[j] = uint8_t("the quick brown fox jumps over a lazy dog "[(j + i) % 42]);
                else if (kind == 1) e.raw[j] = uint8_t((j / 4) % 17);
                else e.raw[j] = uint8_t(rng());
            }
        }
        e.packed = zip_writer::deflate_raw(e.raw);
    }
    return entries;
}

}  // namespace

// The install alone, in a fresh process, so its peak memory is the installer's own.
int install_only(const char* zip, const char* root) {
    QuenvarV4::ModPackageManager m(root);
    std::string error;
    if (m.install_archive(zip, nullptr, nullptr, &error)) return 0;
    std::fprintf(stderr, "install failed: %s\n", error.c_str());
    return 1;
}

int main(int argc, char** argv) {
    // The child started further down comes back into main here with four arguments. This test has
    // to precede all other work, or the child would build the archive itself and its peak memory
    // would include that.
    if (argc == 4 && std::strcmp(argv[1], "--install") == 0) return install_only(argv[2], argv[3]);
    const fs::path dir = fs::temp_directory_path() / ("quenvar-bench-archive-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path zip = dir / "mod.zip";
    size_t archive_bytes = 0, largest = 0, packed_total = 0;
    double zlib_seconds = 0, ours_seconds = 0, zlib_extract_seconds = 0;
    {
        const std::vector<Entry> entries = make_entries();
        const std::string manifest = "format_version = 6\nid = \"bench\"\nversion = \"1.0.0\"\nname = \"Bench\"\n"
                                     "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n";
        std::vector<zip_writer::Entry> files = {{"manifest.toml", {manifest.begin(), manifest.end()}, false}};
        for (const Entry& e : entries) files.push_back({e.name, e.raw, true});
        const std::string archive = zip_writer::archive(files);
        archive_bytes = archive.size();
        // The temporary stream is flushed and closed at the end of this statement, so the archive
        // is complete on disk before the child opens it.
        std::ofstream(zip, std::ios::binary).write(archive.data(), std::streamsize(archive.size()));
        std::vector<uint8_t> out;
        auto t0 = std::chrono::steady_clock::now();
        for (const Entry& e : entries) {
            out.resize(e.raw.size());
            // The packed bytes are raw deflate data without a zlib header, which the negative
            // window size of -15 tells zlib. The output buffer has the exact expanded size, so a
            // single Z_FINISH call can reach Z_STREAM_END.
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = const_cast<Bytef*>(e.packed.data());
            z.avail_in = uInt(e.packed.size());
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::fprintf(stderr, "zlib refused an entry\n");
            inflateEnd(&z);
            largest = std::max(largest, e.raw.size());
            packed_total += e.packed.size();
        }
        zlib_seconds = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        for (const Entry& e : entries)
            if (!QuenvarV4::inflate_raw(e.packed.data(), e.packed.size(), e.raw.size(), out) || out != e.raw)
                std::fprintf(stderr, "inflate_raw refused an entry\n");
        ours_seconds = seconds_since(t0);

        // The baseline for the install: the same inflate, plus a CRC-32 and a file written per
        // entry, with folder creation inside the timed stretch. The tree is removed only after the
        // clock has been read.
        t0 = std::chrono::steady_clock::now();
        const fs::path to = dir / "zlib-extract";
        for (const Entry& e : entries) {
            out.resize(e.raw.size());
            uLongf n = uLongf(out.size());
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = const_cast<Bytef*>(e.packed.data());
            z.avail_in = uInt(e.packed.size());
            z.next_out = out.data();
            z.avail_out = uInt(n);
            inflate(&z, Z_FINISH);
            inflateEnd(&z);
            // The checksum is calculated for its cost, as an extraction would; it is not compared
            // with a stored value.
            if (crc32(0, out.data(), uInt(out.size())) == 0) std::fprintf(stderr, "unlikely checksum\n");
            const fs::path file = to / e.name;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        }
        zlib_extract_seconds = seconds_since(t0);
        fs::remove_all(to);
    }

    const std::string mods = (dir / "mods").string();
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Runs this same executable in install mode. _exit ends a child whose exec failed without
        // running the parent's exit handlers or flushing its copied stdio buffers, and status 127
        // makes the parent return 1.
        execl("/proc/self/exe", argv[0], "--install", zip.c_str(), mods.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child along with its status. The time taken from t0
    // covers process start and exit as well as the install.
    wait4(child, &status, 0, &usage);
    const double install_seconds = seconds_since(t0);
    const double mib = double(kTotal) / (1 << 20);
    // Linux gives ru_maxrss in KiB, hence the factor of 1024; the bound is in bytes too.
    const double peak = double(usage.ru_maxrss) * 1024.0;
    const double bound = double(archive_bytes + largest) + 16.0 * (1 << 20);
    std::printf("archive: %zu entries, %.1f MiB expanded, %.1f MiB packed\n", kEntries + 1, mib,
                double(packed_total) / (1 << 20));
    std::printf("zlib inflate: %.1f MiB/s; inflate_raw: %.1f MiB/s (ratio %.2f)\n", mib / zlib_seconds,
                mib / ours_seconds, zlib_seconds / ours_seconds);
    // The ratio is baseline time over install time, so higher is better: 1 s for zlib against 2 s
    // for the install gives 0.50, just on target. Missing a target does not change the exit code.
    std::printf("zlib extraction: %.1f MiB/s; install_archive: %.1f MiB/s (ratio %.2f, target >= 0.50)\n",
                mib / zlib_extract_seconds, mib / install_seconds, zlib_extract_seconds / install_seconds);
    std::printf("install peak memory: %.1f MiB (bound %.1f MiB, ratio %.2f, target <= 1.00)\n", peak / (1 << 20),
                bound / (1 << 20), peak / bound);
    fs::remove_all(dir);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
