// Discovery in images without symbols: code reached only through addresses held in data or formed in
// code, code behind a return and behind alignment padding, and data that merely looks like addresses.
#include <gtest/gtest.h>

#include "codegen_fixture.h"
#include "tools/codegen/discover.h"
#include "tools/codegen/emit.h"

using namespace QuenvarV4::codegen;
using namespace codegen_fixture;

namespace {

constexpr uint32_t kBase = 0x80010000;
constexpr uint32_t A0 = 4, V0 = 2, T0 = 8, T9 = 25, SP = 29, RA = 31;

inline uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(13, rs, rt, imm); }
inline uint32_t sw(uint32_t rt, int off, uint32_t base) { return i_type(0x2B, base, rt, uint32_t(off)); }
inline uint32_t jalr(uint32_t rs) { return r_type(rs, 0, RA, 0, 9); }

struct Image {
    std::vector<uint32_t> w;
    explicit Image(size_t words) : w(words, kNop) {}
    uint32_t& at(uint32_t addr) { return w[(addr - kBase) / 4]; }
    void put(uint32_t addr, std::initializer_list<uint32_t> words) {
        for (uint32_t v : words) at(addr) = v, addr += 4;
    }
    GuestImage build() const {
        std::string err;
        auto img = exe_from_bytes(make_exe(w), err);
        EXPECT_TRUE(img) << err;
        return *img;
    }
};

// main forms two callbacks' addresses in code and hands one to a function that jumps to it through
// its argument register; two more are listed in a table in data.
Image callbacks_program() {
    Image m(0x400 / 4);
    m.put(0x80010000, {lui(T0, 0x8001), ori(T0, T0, 0x0100),     // la t0, cb_a (address pair)
                       lui(A0, 0x8001), addiu(A0, A0, 0x0140),   // la a0, cb_b
                       jal(0x80010200), kNop,                    // invoke(cb_b)
                       kJrRa, kNop});
    m.put(0x80010100, {addiu(V0, 0, 1), kJrRa, kNop});           // cb_a
    m.put(0x80010140, {addiu(V0, 0, 2), kJrRa, kNop});           // cb_b
    m.put(0x80010200, {jr(A0), kNop});                           // invoke: a tail call through a0
    m.put(0x80010180, {addiu(V0, 0, 3), kJrRa, kNop});           // listed in the data table
    m.put(0x800101C0, {addiu(V0, 0, 4), kJrRa, kNop});           // listed in the data table
    m.put(0x80010300, {0x80010180, 0x800101C0});                 // .data: a table of function pointers
    return m;
}

TEST(CodegenSearch, CodeReachedOnlyThroughAddressesIsFoundAndNamed) {
    const GuestImage img = callbacks_program().build();
    const Program prog = discover(img, {});
    const std::map<uint32_t, Origin> want = {{0x80010000, Origin::Entry},
                                             {0x80010100, Origin::Address},
                                             {0x80010140, Origin::Address},
                                             {0x80010180, Origin::Table},
                                             {0x800101C0, Origin::Table},
                                             {0x80010200, Origin::Call}};
    for (const auto& [a, how] : want) {
        ASSERT_TRUE(prog.functions.count(a)) << std::hex << a;
        EXPECT_EQ(prog.origin.at(a), how) << std::hex << a << " found " << origin_name(prog.origin.at(a));
    }
    EXPECT_EQ(prog.functions.size(), want.size());
    // The jump through the argument register is the run time's to resolve.
    EXPECT_EQ(prog.unresolved, (std::set<Unresolved>{{0x80010200, false}}));
    EmitResult out;
    std::string err;
    ASSERT_TRUE(emit_units(img, prog, "T", out, err)) << err;
    EXPECT_NE(out.report.find("function 80010180 range 80010180-8001018C blocks 1 insns 3 found table\n"),
              std::string::npos)
        << out.report;
}

TEST(CodegenSearch, DataThatLooksLikeAddressesIsNotTranslated) {
    Image m(0x400 / 4);
    m.put(0x80010000, {kJrRa, kNop});
    // Arrays of numbers, text and a struct of small values, pointed at by a table of data pointers.
    m.put(0x80010100, {1, 2, 3, 100, 200, 300, 0x7FFF, 0xFFFF8000});
    m.put(0x80010140, {0x6C6C6548, 0x57202C6F, 0x646C726F, 0x00000021});  // "Hello, World!"
    m.put(0x80010180, {0x00000010, 0x00000020, 0x3F800000, 0x40000000});  // sizes and floats
    m.put(0x800101C0, {0x00000000, 0x00000000, 0x00001000, 0x00002000});  // zeroed state, then sizes
    m.put(0x80010300, {0x80010100, 0x80010140, 0x80010180, 0x800101C0, 0x80010110, 0x80010148});
    const Program prog = discover(m.build(), {});
    ASSERT_EQ(prog.functions.size(), 1u);
    EXPECT_TRUE(prog.functions.count(0x80010000));
}

TEST(CodegenSearch, CodeBehindAReturnAndProloguesAreFound) {
    Image m(0x400 / 4);
    m.put(0x80010000, {kJrRa, kNop});
    // Behind the return, past alignment padding: a leaf nobody calls directly.
    m.put(0x80010040, {addiu(V0, A0, 1), kJrRa, kNop});
    // Elsewhere, after data: a function opening its frame.
    m.put(0x80010100, {0x11111111, 0x22222222});
    m.put(0x80010108, {addiu(SP, SP, -24), sw(RA, 20, SP), addiu(V0, 0, 5), addiu(SP, SP, 24), kJrRa, kNop});
    const Program prog = discover(m.build(), {});
    ASSERT_TRUE(prog.functions.count(0x80010040));
    EXPECT_EQ(prog.origin.at(0x80010040), Origin::AfterReturn);
    ASSERT_TRUE(prog.functions.count(0x80010108));
    EXPECT_EQ(prog.origin.at(0x80010108), Origin::Prologue);
}

TEST(CodegenSearch, ZeroWordsAreNoOpsWhereControlReachesThem) {
    // The entry runs through 8,192 words of padding into code; only the zeros filling the image to its
    // end are no code.
    Image m(0x10000 / 4);
    m.at(0x80010000) = addiu(V0, 0, 7);
    m.put(0x80018004, {addiu(V0, V0, 1), kJrRa, kNop});
    m.put(0x80018100, {addiu(V0, 0, 2)});  // runs on into the trailing zeros
    const Program prog = discover(m.build(), {0x80018100});
    ASSERT_TRUE(prog.functions.count(0x80010000));
    const Function& f = prog.functions.at(0x80010000);
    EXPECT_EQ(f.insns.size(), (0x8001800Cu - 0x80010000u) / 4 + 1);
    EXPECT_TRUE(f.insns.count(0x80018008));
    const Function& tail = prog.functions.at(0x80018100);
    EXPECT_EQ(tail.insns, (std::set<uint32_t>{0x80018100}));
    EXPECT_TRUE(prog.skipped.count(0x80018104));
}

TEST(CodegenSearch, UnresolvedIndirectTransfersAreReported) {
    Image m(0x100 / 4);
    // A pointer loaded from memory at run time: neither call nor jump can be resolved.
    m.put(0x80010000, {lw(T9, 0, A0), kNop, jalr(T9), kNop, lw(T0, 4, A0), kNop, jr(T0), kNop});
    const GuestImage img = m.build();
    const Program prog = discover(img, {});
    EXPECT_EQ(prog.unresolved, (std::set<Unresolved>{{0x80010008, true}, {0x80010018, false}}));
    EmitResult out;
    std::string err;
    ASSERT_TRUE(emit_units(img, prog, "T", out, err)) << err;
    EXPECT_NE(out.report.find("unresolved jalr 80010008\n"), std::string::npos) << out.report;
    EXPECT_NE(out.report.find("unresolved jr 80010018\n"), std::string::npos) << out.report;
}

TEST(CodegenSearch, SeedsTakePrecedenceOverTheSearch) {
    const GuestImage img = callbacks_program().build();
    const Program prog = discover(img, {0x80010180});
    EXPECT_EQ(prog.origin.at(0x80010180), Origin::Seed);
    EXPECT_EQ(prog.origin.at(0x800101C0), Origin::Table);
}

}  // namespace
