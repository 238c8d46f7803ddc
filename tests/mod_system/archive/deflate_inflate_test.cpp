// The inflater against Python's zlib (raw deflate, wbits -15) over streams of every block kind, its
// refusals of malformed streams, and the canonical code tables it decodes with.
#include <gtest/gtest.h>

#include <fstream>

#include "config/testing_files.h"
#include "mod_system/archive/deflate_inflate.h"
#include "support/child_run.h"

using namespace QuenvarV4;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty; the ASSERT on z below catches that for the
// compressed side.
std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each case as <name>.raw (the input) and <name>.z (zlib's raw deflate of it).
const char* const kZlibCases = R"PY(
import os, random, sys, zlib
out = sys.argv[1]
rng = random.Random(65)
text = b''.join(b'line %d of a text that repeats with small changes\n' % (i % 97) for i in range(3000))
cases = {
    'empty': (b'', 6, zlib.Z_DEFAULT_STRATEGY),
    'stored': (bytes(rng.randrange(256) for _ in range(70000)), 0, zlib.Z_DEFAULT_STRATEGY),
    'fixed': (text[:5000], 9, zlib.Z_FIXED),
    'dynamic': (text, 9, zlib.Z_DEFAULT_STRATEGY),
    'huffman_only': (text[:20000], 6, zlib.Z_HUFFMAN_ONLY),
    'rle': (text[:20000], 6, zlib.Z_RLE),
    'random': (bytes(rng.randrange(256) for _ in range(200000)), 6, zlib.Z_DEFAULT_STRATEGY),
    'run_64k': (b'\xab' * 65536, 9, zlib.Z_DEFAULT_STRATEGY),
    'runs_64k': (b''.join(bytes([i]) * 65536 for i in range(4)), 1, zlib.Z_DEFAULT_STRATEGY),
    'far_copies': (bytes(rng.randrange(256) for _ in range(32768)) * 3, 9, zlib.Z_DEFAULT_STRATEGY),
    'one_byte': (b'x', 6, zlib.Z_DEFAULT_STRATEGY),
}
for name, (data, level, strategy) in cases.items():
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    z = c.compress(data) + c.flush()
    open(os.path.join(out, name + '.raw'), 'wb').write(data)
    open(os.path.join(out, name + '.z'), 'wb').write(z)
# A stream whose first copy reaches into a preset dictionary: before the start of our output.
c = zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY, zdict=b'a dictionary phrase ')
open(os.path.join(out, 'before_start.z'), 'wb').write(c.compress(b'a dictionary phrase again') + c.flush())
)PY";

struct ZlibCases {
    testing_files::ScratchDir dir;
    // A constructor cannot hold a fatal ASSERT, so a failed script is recorded by EXPECT and the
    // tests go on.
    ZlibCases() {
        const fs::path script = dir.write("cases.py", kZlibCases);
        const auto r = child_run::run(dir.path(), {"/usr/bin/python3", script.string(), dir.path().string()},
                                      child_run::clean_environment({}), std::chrono::seconds(120));
        EXPECT_EQ(r.status, 0) << r.output;
    }
};

// Python runs once, at the first call. Later callers share the folder, which lives until the
// program exits.
ZlibCases& zlib_cases() {
    static ZlibCases cases;
    return cases;
}

// LSB-first bit packing, as the format stores header fields.
struct BitWriter {
    std::vector<uint8_t> bytes;
    // 8 means the last byte is full, so the first bit put appends a byte. put(1, 1) and put(2, 2)
    // send 1, 0, 1 and leave 0x05.
    int used = 8;
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used == 8) bytes.push_back(0), used = 0;
            bytes.back() |= uint8_t(((value >> i) & 1) << used++);
        }
    }
};

TEST(Inflate, MatchesZlibOnEveryBlockKind) {
    const fs::path dir = zlib_cases().dir.path();
    for (const char* name : {"empty", "stored", "fixed", "dynamic", "huffman_only", "rle", "random", "run_64k",
                             "runs_64k", "far_copies", "one_byte"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> raw = slurp(dir / (std::string(name) + ".raw"));
        const std::vector<uint8_t> z = slurp(dir / (std::string(name) + ".z"));
        ASSERT_FALSE(z.empty());
        // Starts with stale bytes, so a decoder that appended to them would fail the comparison.
        std::vector<uint8_t> out{1, 2, 3};
        ASSERT_TRUE(inflate_raw(z.data(), z.size(), raw.size(), out));
        EXPECT_TRUE(out == raw) << "decoded " << out.size() << " of " << raw.size() << " bytes";
        // Exactly the declared size is the limit: one byte less refuses the stream.
        if (!raw.empty()) {
            EXPECT_FALSE(inflate_raw(z.data(), z.size(), raw.size() - 1, out));
        }
        // Truncated input is refused, never read past.
        std::vector<uint8_t> cut(z.begin(), z.end() - 1);
        // The last byte of a raw deflate stream holds at least one bit of its final block, even
        // for the empty input, so cutting it always loses something needed.
        EXPECT_FALSE(inflate_raw(cut.data(), cut.size(), raw.size(), out));
    }
}

TEST(Inflate, RefusesMalformedStreams) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
    };
    std::vector<Case> cases;
    // Bits are read from the low end: 1 for the last block, then 11 for type 3, which deflate
    // reserves.
    cases.push_back({"block type 3", {0x07, 0x00, 0x00}});
    // Length 0x0005 needs the complement 0xFFFA, sent as FA FF; here the second byte is FE.
    cases.push_back({"stored length and complement disagree", {0x01, 0x05, 0x00, 0xFA, 0xFE, 1, 2, 3, 4, 5}});
    cases.push_back({"no input", {}});
    {
        // Dynamic block whose code-length code gives four symbols one bit each.
        BitWriter w;
        // Last block, type 2, then the counts at their minimum: 257 literal lengths, 1 distance
        // length and 4 code-length lengths. Those four belong to symbols 16, 17, 18 and 0, and
        // only two one-bit codes exist.
        w.put(1, 1), w.put(2, 2), w.put(0, 5), w.put(0, 5), w.put(0, 4);
        for (int i = 0; i < 4; ++i) w.put(1, 3);
        // Zero padding, so that the refusal comes from the code and not from input running out.
        w.put(0, 16);
        cases.push_back({"over-subscribed code lengths", w.bytes});
    }
    {
        // Code-length code: symbols 16, 17, 18, 0 each two bits; the first length is a repeat (16).
        BitWriter repeat_first;
        repeat_first.put(1, 1), repeat_first.put(2, 2), repeat_first.put(0, 5), repeat_first.put(0, 5),
            repeat_first.put(0, 4);
        // Four two-bit codes fill the code space. Canonical order goes by symbol, so 0 is 00, 16
        // is 01, 17 is 10 and 18 is 11.
        for (int i = 0; i < 4; ++i) repeat_first.put(2, 3);
        repeat_first.put(0b10, 2);  // code 01 read MSB first: symbol 16
        repeat_first.put(0, 16);
        cases.push_back({"repeat code first", repeat_first.bytes});
        BitWriter overrun;
        overrun.put(1, 1), overrun.put(2, 2), overrun.put(0, 5), overrun.put(0, 5), overrun.put(0, 4);
        for (int i = 0; i < 4; ++i) overrun.put(2, 3);
        // 127 in the seven extra bits of symbol 18 means 11 + 127 = 138 zeros. 257 + 1 = 258
        // lengths are announced, so the second repeat already overruns at 276.
        for (int i = 0; i < 3; ++i) overrun.put(0b11, 2), overrun.put(127, 7);  // 3 x 138 zeros > 258 lengths
        overrun.put(0, 16);
        cases.push_back({"repeat past the announced lengths", overrun.bytes});
    }
    cases.push_back({"copy before the start", slurp(zlib_cases().dir.path() / "before_start.z")});
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        // The limit of 1 MiB is far above what these streams announce, so size is not what refuses
        // them.
        EXPECT_FALSE(inflate_raw(c.stream.data(), c.stream.size(), 1 << 20, out)) << c.what;
    }
}

TEST(Inflate, StoredBlockPastTheDeclaredSizeIsRefused) {
    const std::vector<uint8_t> stored = {0x01, 0x04, 0x00, 0xFB, 0xFF, 'a', 'b', 'c', 'd'};
    std::vector<uint8_t> out;
    EXPECT_TRUE(inflate_raw(stored.data(), stored.size(), 4, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abcd");
    EXPECT_FALSE(inflate_raw(stored.data(), stored.size(), 3, out));
}

TEST(Huffman, CanonicalOrderAndRefusals) {
    DeflateHuffman h;
    // The lengths give symbol 1 the code 0, symbol 0 the code 10, and symbols 2 and 3 the codes
    // 110 and 111. h.symbol lists them by length, then by number.
    ASSERT_TRUE(build_huffman({2, 1, 3, 3}, h));
    EXPECT_EQ(h.count[0], 0);
    EXPECT_EQ(h.count[1], 1);
    EXPECT_EQ(h.count[2], 1);
    EXPECT_EQ(h.count[3], 2);
    EXPECT_EQ(h.symbol, (std::vector<uint16_t>{1, 0, 2, 3}));
    // Lengths 3 and 1 use 1/8 + 1/2 of the code space. Symbols of length 0 are counted in count[0]
    // but left out of h.symbol.
    ASSERT_TRUE(build_huffman({0, 3, 0, 1}, h)) << "an incomplete set is accepted";
    EXPECT_EQ(h.count[0], 2);
    EXPECT_EQ(h.symbol, (std::vector<uint16_t>{3, 1}));
    EXPECT_TRUE(build_huffman({1}, h));
    EXPECT_FALSE(build_huffman({1, 1, 1}, h)) << "over-subscribed";
    EXPECT_FALSE(build_huffman({1, 16}, h)) << "a length above 15";
    // No symbol has a code here, so a set of zeros is refused just like an empty one.
    EXPECT_FALSE(build_huffman({0, 0, 0}, h));
    EXPECT_FALSE(build_huffman({}, h));
}

}  // namespace
