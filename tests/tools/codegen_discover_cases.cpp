#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "codegen_fixture.h"
#include "tools/codegen/discover.h"
#include "tools/codegen/emit.h"

using namespace QuenvarV4::codegen;
using namespace codegen_fixture;

namespace {

constexpr uint32_t kBase = 0x80010000;
constexpr uint32_t A0 = 4, V0 = 2, V1 = 3, T0 = 8, AT = 1;

GuestImage exe(const std::vector<uint32_t>& words) {
    std::string err;
    auto img = exe_from_bytes(make_exe(words), err);
    EXPECT_TRUE(img) << err;
    return *img;
}

// main calls f (0x40), loops on a branch, then returns; f's code reaches a jump table.
std::vector<uint32_t> sample_program() {
    std::vector<uint32_t> w(0x200 / 4, kNop);
    auto at = [&](uint32_t addr) -> uint32_t& { return w[(addr - kBase) / 4]; };
    at(0x80010000) = jal(0x80010040);
    at(0x80010004) = kNop;
    at(0x80010008) = addiu(V0, V0, -1);  // loop head (branch target)
    at(0x8001000C) = bne(V0, 0, -2);
    at(0x80010010) = kNop;
    at(0x80010014) = kJrRa;
    at(0x80010018) = kNop;
    at(0x8001001C) = 0xFC000000;          // data, never reached
    // f: switch (a0) over a 3-entry table at 0x80010100
    at(0x80010040) = sltiu(V0, A0, 3);
    at(0x80010044) = beq(V0, 0, 8);       // -> 0x80010068 (default)
    at(0x80010048) = sll(V0, A0, 2);
    at(0x8001004C) = lui(AT, 0x8001);
    at(0x80010050) = addu(AT, AT, V0);
    at(0x80010054) = lw(V0, 0x100, AT);
    at(0x80010058) = kNop;
    at(0x8001005C) = jr(V0);
    at(0x80010060) = kNop;
    at(0x80010064) = kNop;
    at(0x80010068) = kJrRa;               // default
    at(0x8001006C) = addiu(V1, 0, 9);
    at(0x80010070) = kJrRa;               // case 0
    at(0x80010074) = addiu(V1, 0, 1);
    at(0x80010078) = kJrRa;               // case 1
    at(0x8001007C) = addiu(V1, 0, 2);
    at(0x80010080) = j(0x80300000);       // case 2: tail jump outside the image
    at(0x80010084) = kNop;
    at(0x80010100) = 0x80010070;
    at(0x80010104) = 0x80010078;
    at(0x80010108) = 0x80010080;
    at(0x8001010C) = 0x80010000;          // past the bound: not a target
    return w;
}

TEST(CodegenDiscover, FollowsCallsBranchesAndJumpTables) {
    const GuestImage img = exe(sample_program());
    const Program prog = discover(img, {});
    ASSERT_EQ(prog.functions.size(), 2u);
    const Function& main_fn = prog.functions.at(0x80010000);
    EXPECT_EQ(main_fn.blocks, (std::set<uint32_t>{0x80010000, 0x80010008, 0x80010014}));
    // The return address of the call (after its delay slot) is a block of the caller.
    EXPECT_TRUE(main_fn.blocks.count(0x80010008));
    EXPECT_EQ(main_fn.insns.count(0x8001001C), 0u);  // code behind the return is not reached
    EXPECT_EQ(main_fn.lo, 0x80010000u);
    EXPECT_EQ(main_fn.hi, 0x8001001Cu);

    const Function& f = prog.functions.at(0x80010040);
    for (uint32_t t : {0x80010068u, 0x80010070u, 0x80010078u, 0x80010080u, 0x8001004Cu})
        EXPECT_TRUE(f.blocks.count(t)) << std::hex << t;
    ASSERT_TRUE(f.jr_targets.count(0x8001005C));
    EXPECT_EQ(f.jr_targets.at(0x8001005C), (std::vector<uint32_t>{0x80010070, 0x80010078, 0x80010080}));
    EXPECT_TRUE(prog.skipped.count(0x80300000));  // the tail jump's target lies outside the image
    EXPECT_EQ(prog.instruction_count, main_fn.insns.size() + f.insns.size());
}

TEST(CodegenDiscover, EveryCallReturnAddressHasAResumeRecord) {
    const GuestImage img = exe(sample_program());
    const Program prog = discover(img, {});
    EmitResult out;
    std::string err;
    ASSERT_TRUE(emit_units(img, prog, "T", out, err)) << err;
    for (const auto& [e, f] : prog.functions)
        for (uint32_t a : f.insns) {
            uint32_t w = 0;
            ASSERT_TRUE(img.read_word(a, w));
            const Insn in = decode(w);
            if (!is_call(in.op)) continue;
            char rec[64];
            std::snprintf(rec, sizeof rec, "{0x%08Xu, 0x%08Xu,", a + 8, a + 8);
            EXPECT_NE(out.dispatch.find(rec), std::string::npos) << rec;
        }
}

TEST(CodegenDiscover, SeedsAndSymbolsAddEntries) {
    auto w = sample_program();
    w[0x1C / 4] = addiu(V0, 0, 1);  // reachable only through a seed
    w[0x20 / 4] = kJrRa;
    w[0x24 / 4] = kNop;
    const GuestImage img = exe(w);
    const Program prog = discover(img, {0x8001001C, 0x80400000});
    EXPECT_TRUE(prog.functions.count(0x8001001C));
    EXPECT_TRUE(prog.skipped.count(0x80400000));  // a seed outside the image is reported, not translated
}

// Code that runs on into a reserved instruction ends in its trap: the word is the function's last
// (a change to it is seen), and the unit raises the reserved-instruction exception there. A branch
// to such a word leaves it to the dispatcher, as any word that starts nothing translatable.
TEST(CodegenDiscover, LinearFlowIntoAReservedWordEndsInItsTrap) {
    std::vector<uint32_t> w = {addiu(V0, 0, 1), beq(V0, 0, 5), kNop, addiu(V0, V0, 2), 0xFC000000u, kJrRa, kNop,
                               0xFFFFFFFFu};
    const GuestImage img = exe(w);
    const Program prog = discover(img, {});
    const Function& f = prog.functions.at(kBase);
    EXPECT_EQ(f.insns, (std::set<uint32_t>{kBase, kBase + 4, kBase + 8, kBase + 12, kBase + 16}));
    EXPECT_EQ(f.hi, kBase + 20);
    EXPECT_FALSE(prog.skipped.count(kBase + 16));
    EXPECT_TRUE(prog.skipped.count(kBase + 28)) << "the branch's target";
    EmitResult out;
    std::string err;
    ASSERT_TRUE(emit_units(img, prog, "T", out, err)) << err;
    EXPECT_NE(out.full.find("psx_reserved_instruction(cpu, 0x80010010u);"), std::string::npos) << out.full;
    EXPECT_EQ(out.full.find("psx_reserved_instruction(cpu, 0x8001001Cu)"), std::string::npos);
}

TEST(CodegenDiscover, CodeRunningIntoAnEntryStopsThere) {
    std::vector<uint32_t> w = {addiu(V0, 0, 1), addiu(V0, V0, 1), kJrRa, kNop};
    const GuestImage img = exe(w);
    const Program prog = discover(img, {0x80010004});
    ASSERT_EQ(prog.functions.size(), 2u);
    EXPECT_EQ(prog.functions.at(0x80010000).insns, (std::set<uint32_t>{0x80010000}));
    EXPECT_EQ(prog.functions.at(0x80010000).hi, 0x80010004u);
    EXPECT_NE(0u, prog.functions.at(0x80010004).insns.count(0x8001000C));
}

TEST(CodegenDiscover, BiosKeysAndResumeValues) {
    std::vector<uint8_t> rom(kRomSize, 0);
    std::string err;
    auto img = rom_from_bytes(rom,
                              "kernel_ram_lo 0x500\nkernel_ram_hi 0x4BA0\nkernel_rom_off 0x1E4D4\n"
                              "shell_ram 0x30000\nshell_rom_off 0xA500\nshell_size 0x13D44\n",
                              err);
    ASSERT_TRUE(img) << err;
    EXPECT_EQ(bios_key(*img, 0x80000600), 0x600u);                 // kernel: its RAM address
    EXPECT_EQ(bios_key(*img, 0xBFC0DFE4), 0x1FC0DFE4u);            // ROM code: physical
    EXPECT_EQ(bios_key(*img, 0x80030010), 0x1FC0A510u);            // shell: physical ROM address of its copy
    EXPECT_EQ(bios_resume_value(*img, 0xBFC0DFE4), 0xBFC0DFE4u);   // KSEG1 ROM address
    EXPECT_EQ(bios_resume_value(*img, 0x80000600), 0xBFC1E5D4u);
    EXPECT_EQ(bios_resume_value(*img, 0x80030010), 0xBFC0A510u);
}

}  // namespace

namespace {

TEST(CodegenDiscover, BranchLikelyWordsAreNotCode) {
    // The R3000 has no branch-likely forms: their opcodes are reserved, so the walk ends in the
    // word's trap, and its target is not followed.
    using namespace codegen_fixture;
    for (uint32_t op : {0x14u, 0x15u, 0x16u, 0x17u}) {
        const std::vector<uint32_t> w = {addiu(V0, 0, 1), i_type(op, 4, 5, 3), kNop, kJrRa, kNop, kJrRa, kNop};
        const GuestImage img = exe(w);
        const Program prog = discover(img, {});
        ASSERT_TRUE(prog.functions.count(0x80010000)) << op;
        EXPECT_EQ(prog.functions.at(0x80010000).insns, (std::set<uint32_t>{0x80010000, 0x80010004})) << op;
        EXPECT_FALSE(prog.skipped.count(0x80010004)) << op;
        EXPECT_FALSE(prog.functions.count(0x80010014)) << op;
        EXPECT_FALSE(prog.functions.at(0x80010000).blocks.count(0x80010014)) << op;
    }
}

TEST(CodegenDiscover, ZeroFillIsNotCode) {
    // An entry point in an erased ROM area, and code that runs on into one, stop at the fill.
    std::vector<uint8_t> rom(kRomSize, 0);
    codegen_fixture::put32(rom, 0, codegen_fixture::addiu(2, 0, 1));  // reset: one instruction, then fill
    std::string err;
    auto img = rom_from_bytes(rom, "", err);
    ASSERT_TRUE(img) << err;
    const Program prog = discover(*img, {});
    ASSERT_TRUE(prog.functions.count(0xBFC00000));
    EXPECT_EQ(prog.functions.at(0xBFC00000).insns.size(), 1u);
    EXPECT_FALSE(prog.functions.count(0xBFC00180));  // the exception vector holds only fill
    EXPECT_TRUE(prog.skipped.count(0xBFC00180));
    EXPECT_TRUE(prog.skipped.count(0xBFC00004));
}

}  // namespace

namespace {

// A ROM whose reset code jumps into its RAM kernel; the kernel function loops and calls the shell.
std::vector<uint8_t> layered_rom() {
    using namespace codegen_fixture;
    std::vector<uint8_t> rom(kRomSize, 0);
    auto at = [&](uint32_t off, std::vector<uint32_t> words) {
        for (size_t i = 0; i < words.size(); ++i) put32(rom, off + 4 * i, words[i]);
    };
    at(0x0, {lui(8, 0x8000), i_type(13, 8, 8, 0x500), jr(8), kNop});            // reset: jr 0x80000500
    at(0x180, {j(0xBFC00000), kNop});                                            // exception vector
    // kernel copy at ROM 0x1000 runs at 0x500: a countdown loop, then jal into the shell
    at(0x1000, {addiu(2, 0, 3), addiu(2, 2, -1), bne(2, 0, -2), kNop, jal(0x80030000), kNop, kJrRa, kNop});
    at(0x2000, {addiu(3, 0, 7), kJrRa, kNop});                                   // shell copy, runs at 0x30000
    return rom;
}

TEST(CodegenEmit, BiosTablesUseRunKeysAndContinuationStubs) {
    std::string err;
    auto img = rom_from_bytes(layered_rom(),
                              "kernel_ram_lo 0x500\nkernel_ram_hi 0x600\nkernel_rom_off 0x1000\n"
                              "shell_ram 0x30000\nshell_rom_off 0x2000\nshell_size 0x100\n",
                              err);
    ASSERT_TRUE(img) << err;
    const Program prog = discover(*img, {});
    EXPECT_TRUE(prog.functions.count(0x80000500));
    EXPECT_TRUE(prog.functions.count(0x80030000));
    EmitResult out;
    ASSERT_TRUE(emit_units(*img, prog, "Tb", out, err)) << err;
    const std::string& d = out.dispatch;
    for (const char* line : {
             "{0x00000500u, 0u, Tb_func_00000500}",                   // kernel: its RAM address
             "{0x00000504u, 0u, Tb_func_00000500_cont_BFC01004}",     // loop head: a continuation stub
             "{0x00000518u, 0u, Tb_func_00000500_cont_BFC01018}",     // the call's return address
             "{0x1FC02000u, 0u, Tb_func_1FC02000}",                   // shell: physical ROM address of its copy
             "{0x1FC00000u, 0u, Tb_func_1FC00000}",                   // ROM code: physical
             "cpu->pc = 0xBFC01004u; return Tb_func_00000500(cpu);",  // stub keys the resume switch
             "{0x00000500u, 0x00000500u, 0x00000520u}",               // kernel body
         })
        EXPECT_NE(d.find(line), std::string::npos) << line;
    // Table keys are sorted (the dispatcher binary-searches them).
    std::vector<uint32_t> keys;
    const size_t table = d.find(" = {", d.find("Tb_dispatch_table["));
    const size_t end = d.find("};", table);
    ASSERT_NE(table, std::string::npos);
    for (size_t p = d.find("{0x", table); p < end; p = d.find("{0x", p + 1))
        keys.push_back(uint32_t(std::stoul(d.substr(p + 3, 8), nullptr, 16)));
    ASSERT_GE(keys.size(), 5u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    // The function's resume switch keys on the KSEG1 ROM address of each continuation.
    EXPECT_NE(out.full.find("case 0xBFC01004u: goto L_80000504;"), std::string::npos);
}

}  // namespace

namespace {

TEST(CodegenEmit, CallTargetsOutsideTheImageHandTheAddressToTheRuntime) {
    using namespace codegen_fixture;
    const GuestImage img = exe({jal(0x80300000), kNop, j(0x80400000), kNop});
    const Program prog = discover(img, {});
    EXPECT_EQ(prog.untranslated_calls, (std::set<uint32_t>{0x80300000}));  // the jump is no call
    EmitResult out;
    std::string err;
    ASSERT_TRUE(emit_units(img, prog, "T", out, err)) << err;
    EXPECT_NE(out.full.find("int func_80300000(CPUState* cpu) {\n    psx_unknown_dispatch(cpu, 0x80300000u, 0x00300000u);"),
              std::string::npos);
    EXPECT_EQ(out.full.find("func_80400000"), std::string::npos);
}

}  // namespace

namespace {

// The text of `label` up to the next label's line (or the end).
std::string label_text(const std::string& src, const std::string& label) {
    const size_t at = src.find("\n" + label + ":\n");
    if (at == std::string::npos) return {};
    const size_t from = at + label.size() + 3;
    size_t to = from;
    while (to < src.size()) {
        const size_t eol = src.find('\n', to);
        if (eol == std::string::npos) return src.substr(from);
        const std::string line = src.substr(to, eol - to);
        if (!line.empty() && line[0] != ' ' && line.back() == ':') break;
        to = eol + 1;
    }
    return src.substr(from, to - from);
}

// The text of the translated function entered at `entry`, from its head to its closing brace.
std::string function_text(const std::string& src, uint32_t entry) {
    char head[64];
    std::snprintf(head, sizeof head, "extern \"C\" int func_%08X(CPUState* cpu) {", entry);
    const size_t at = src.find(head);
    return at == std::string::npos ? std::string{} : src.substr(at, src.find("\n}\n", at) - at);
}

}  // namespace

// A loop of one block runs its warm entry with no start test, but only where every way into the block
// makes that test: linear flow into it makes it (and stops the ends' counting where it fails). A warm
// entry that another block's end reaches keeps its test.
TEST(CodegenEmit, OnlyALoopOfOneBlockDropsItsWarmEntrysStartTest) {
    constexpr uint32_t T1 = 9, T2 = 10, T3 = 11;
    std::vector<uint32_t> w(0x40 / 4, kNop);
    auto put = [&](uint32_t a, std::initializer_list<uint32_t> words) {
        for (uint32_t v : words) w[(a - kBase) / 4] = v, a += 4;
    };
    put(0x80010000, {addiu(T0, 0, 10)});                          // runs on into the loop
    put(0x80010004, {addiu(T0, T0, -1), bne(T0, 0, -2), kNop});    // a loop of one block
    put(0x80010010, {addiu(T1, T1, 1), beq(T1, T2, 1), kNop});     // a loop of two blocks
    put(0x8001001C, {addiu(T3, T3, -1), bne(T3, 0, -5), kNop});
    put(0x80010028, {kJrRa, kNop});
    const GuestImage img = exe(w);
    const Program prog = discover(img, {});
    ASSERT_TRUE(prog.functions.count(0x80010000));
    ASSERT_EQ(prog.functions.at(0x80010000).blocks,
              (std::set<uint32_t>{0x80010000, 0x80010004, 0x80010010, 0x8001001C, 0x80010028}));
    EmitResult out;
    std::string err;
    ASSERT_TRUE(emit_units(img, prog, "T", out, err)) << err;
    const std::string& src = out.full;

    const std::string one = label_text(src, "W_80010004");
    ASSERT_FALSE(one.empty()) << src;
    EXPECT_EQ(one.find("QG_START_"), std::string::npos) << one;
    EXPECT_NE(one.find("if (QG_FINISH_NOW())"), std::string::npos) << one;
    // The linear flow from the block in front makes the test before it goes on into the loop.
    const std::string front = label_text(src, "I_80010000");
    const size_t test = front.find("if (!QG_START_SEEN(PSX_MODE_GAME_START, 0x80010004u");
    ASSERT_NE(test, std::string::npos) << front;
    EXPECT_NE(front.find(") QG_ENDS_STOP();", test), std::string::npos) << front;
    EXPECT_GT(front.find("goto I_80010004;"), test) << front;

    for (const char* label : {"W_80010010", "W_8001001C"}) {
        const std::string two = label_text(src, label);
        ASSERT_FALSE(two.empty()) << label;
        EXPECT_NE(two.find("if (!QG_START_"), std::string::npos) << label << ":\n" << two;
    }
    // Linear flow into a block of the loop of two makes no test of its own: the only linear-flow
    // test is the one in front of the loop of one.
    std::vector<std::string> flow_tests;
    for (size_t at = 0, eol; (eol = src.find('\n', at)) != std::string::npos; at = eol + 1) {
        const std::string line = src.substr(at, eol - at);
        if (line.find("QG_START_") != std::string::npos && line.find(") QG_ENDS_STOP();") != std::string::npos)
            flow_tests.push_back(line);
    }
    ASSERT_EQ(flow_tests.size(), 1u);
    EXPECT_NE(flow_tests[0].find("0x80010004u"), std::string::npos) << flow_tests[0];
}

// Code that runs many times a call keeps the inline roads of its loads and stores: a function that a
// caller's loop calls (all of it, though it has no loop of its own), and a loop block's cold entry
// where the loop calls out (the body is entered again behind each call). The same leaf called off
// loops, and the cold entry of a loop that calls nothing, take the plain load's and store's calls.
TEST(CodegenEmit, CodeThatRunsOftenKeepsTheInlineLoadsAndStores) {
    constexpr uint32_t kHot = 0x80010040, kCold = 0x80010060;
    std::vector<uint32_t> w(0x80 / 4, kNop);
    auto put = [&](uint32_t a, std::initializer_list<uint32_t> words) {
        for (uint32_t v : words) w[(a - kBase) / 4] = v, a += 4;
    };
    put(0x80010000, {addiu(T0, 0, 3)});
    put(0x80010004, {lw(V0, 0, A0), jal(kHot), kNop, addiu(T0, T0, -1), bne(T0, 0, -5), kNop});  // a loop that calls
    put(0x8001001C, {jal(kCold), kNop});                                                         // a call off loops
    put(0x80010024, {lw(V1, 0, A0), addiu(T0, T0, -1), bne(T0, 0, -3), kNop, kJrRa, kNop});      // a loop that calls nothing
    const uint32_t sw_v0 = i_type(0x2B, A0, V0, 8);
    for (const uint32_t leaf : {kHot, kCold}) put(leaf, {lw(V0, 4, A0), kNop, sw_v0, kJrRa, kNop});
    const GuestImage img = exe(w);
    const Program prog = discover(img, {});
    for (const uint32_t f : {kBase, kHot, kCold}) ASSERT_TRUE(prog.functions.count(f)) << std::hex << f;
    EmitResult out;
    std::string err;
    ASSERT_TRUE(emit_units(img, prog, "T", out, err)) << err;
    const std::string& src = out.full;
    const std::string hot = function_text(src, kHot), cold = function_text(src, kCold);
    ASSERT_FALSE(hot.empty() || cold.empty()) << src;
    EXPECT_EQ(hot.find("qg_plain_load_call"), std::string::npos) << hot;
    EXPECT_NE(hot.find("psx_cyc_ram_read(ad_, 4u)"), std::string::npos) << hot;
    EXPECT_NE(hot.find("QG_PLAIN_STORE_INLINE(ad_, cpu->gpr[2], 4u, 0x80010048u)"), std::string::npos) << hot;
    EXPECT_NE(cold.find("qg_plain_load_call"), std::string::npos) << cold;
    // The store's call runs its step too: registers 2 and 4 (v0, a0) in bits 0..9 of its code, the
    // pc's word index from 0x80000000 (0x401A) above them.
    EXPECT_NE(cold.find("QG_STEP_STORE(0x14u, 0x1006882u, ad_, cpu->gpr[2], 4u, 0x80010068u)"), std::string::npos) << cold;
    EXPECT_EQ(cold.find("QG_PLAIN_STORE_INLINE"), std::string::npos) << cold;

    // The cold entries: from the block's label to its warm entry's.
    const auto cold_entry = [&](uint32_t block) {
        char from[32], to[32];
        std::snprintf(from, sizeof from, "\nL_%08X:\n", block);
        std::snprintf(to, sizeof to, "\nW_%08X:\n", block);
        const size_t a = src.find(from), b = src.find(to);
        return a == std::string::npos || b == std::string::npos || b < a ? std::string{} : src.substr(a, b - a);
    };
    const std::string calling = cold_entry(0x80010004), quiet = cold_entry(0x80010024);
    ASSERT_FALSE(calling.empty() || quiet.empty()) << src;
    EXPECT_EQ(calling.find("qg_plain_load_call"), std::string::npos) << calling;
    EXPECT_NE(calling.find("psx_cyc_ram_read(ad_, 4u)"), std::string::npos) << calling;
    EXPECT_NE(quiet.find("qg_plain_load_call"), std::string::npos) << quiet;
}

// The step that starts a block where a load may be pending (a function's entry, behind a call): in
// a function that a loop calls, and in a loop, the inline commit beside the call; off loops in a
// function that no loop calls, the step's call alone: where its steps stay on the record (a function
// with no loop of its own), it runs the steps of the plain work behind it too (a return and its slot).
TEST(CodegenEmit, RarelyRunStepsAtBlockStartsTakeTheStepsCallAlone) {
    constexpr uint32_t kHot = 0x80010040, kCold = 0x80010060;
    std::vector<uint32_t> w(0x80 / 4, kNop);
    auto put = [&](uint32_t a, std::initializer_list<uint32_t> words) {
        for (uint32_t v : words) w[(a - kBase) / 4] = v, a += 4;
    };
    put(0x80010000, {addiu(T0, 0, 3)});
    put(0x80010004, {addiu(V1, V1, 1), jal(kHot), kNop, addiu(T0, T0, -1), bne(T0, 0, -5), kNop});  // a loop that calls
    put(0x8001001C, {jal(kCold), kNop, kJrRa, kNop});                                                 // a call off loops
    for (const uint32_t leaf : {kHot, kCold}) put(leaf, {addiu(V0, V0, 1), kJrRa, kNop});
    const GuestImage img = exe(w);
    const Program prog = discover(img, {});
    for (const uint32_t f : {kBase, kHot, kCold}) ASSERT_TRUE(prog.functions.count(f)) << std::hex << f;
    EmitResult out;
    std::string err;
    ASSERT_TRUE(emit_units(img, prog, "T", out, err)) << err;
    const std::string& src = out.full;
    // The first step of the block at `a` in `text`, as written.
    const auto first_step = [](const std::string& text, uint32_t a) {
        char from[32];
        std::snprintf(from, sizeof from, "\nI_%08X:\n", a);
        const size_t at = text.find(from);
        if (at == std::string::npos) return std::string{};
        const size_t step = text.find("    QG_STEP_", at);
        return step == std::string::npos ? std::string{} : text.substr(step, text.find('(', step) - step);
    };
    const std::string hot = function_text(src, kHot), cold = function_text(src, kCold), caller = function_text(src, kBase);
    ASSERT_FALSE(hot.empty() || cold.empty() || caller.empty()) << src;
    EXPECT_EQ(first_step(hot, kHot), "    QG_STEP_COMMIT") << hot;
    EXPECT_EQ(first_step(cold, kCold), "    QG_STEP_RUN_CALL") << cold;
    // Behind the calls: the loop's block keeps the inline commit, the block off loops takes the call.
    EXPECT_EQ(first_step(caller, 0x80010010), "    QG_STEP_COMMIT") << caller;
    EXPECT_EQ(first_step(caller, 0x80010024), "    QG_STEP_COMMIT_CALL") << caller;
}

// A function entered again behind the calls in its loops tests those ways back first, ahead of the
// search of its table of resume points; a call off its loops, and a function whose few resume points
// take a switch, add no such test. An end counted under the idle skip goes on through its own route
// to the warm entries that the site's counted end reaches, and through the full end's route
// otherwise.
TEST(CodegenEmit, TheLoopsCallsAreResumedFirstAndIdleEndsGoOnWarm) {
    constexpr uint32_t kLeaf = 0x80010080;
    constexpr uint32_t T1 = 9;
    std::vector<uint32_t> w(0xA0 / 4, kNop);
    auto put = [&](uint32_t a, std::initializer_list<uint32_t> words) {
        for (uint32_t v : words) w[(a - kBase) / 4] = v, a += 4;
    };
    put(0x80010000, {jal(kLeaf), kNop, addiu(T0, 0, 3)});                       // a call off loops
    put(0x8001000C, {jal(kLeaf), kNop, beq(T0, 0, 2), kNop, addiu(T1, T1, 1)});  // the loop: 0x8001000C
    put(0x80010020, {beq(T1, 0, 2), kNop, addiu(T1, T1, 2), beq(T0, T1, 2), kNop, addiu(T1, T1, 3)});
    put(0x80010038, {addiu(T0, T0, -1), bne(T0, 0, -13), kNop, kJrRa, kNop});  // back to 0x8001000C
    put(kLeaf, {addiu(V0, 0, 1), kJrRa, kNop});
    const GuestImage img = exe(w);
    const Program prog = discover(img, {});
    ASSERT_TRUE(prog.functions.count(kBase));
    ASSERT_GE(prog.functions.at(kBase).blocks.size(), 9u);
    EmitResult out;
    std::string err;
    ASSERT_TRUE(emit_units(img, prog, "T", out, err)) << err;
    const std::string& src = out.full;
    const size_t fn = src.find("extern \"C\" int func_80010000(CPUState* cpu) {");
    ASSERT_NE(fn, std::string::npos) << src;
    const size_t end = src.find("\n}\n", fn);
    const std::string body = src.substr(fn, end - fn);
    const size_t search = body.find("switch (psx_gen_key_index(k_,");
    ASSERT_NE(search, std::string::npos) << body;
    const size_t first = body.find("if (r_ == 0x80010014u) goto L_80010014;");
    EXPECT_LT(first, search) << body.substr(0, search);
    EXPECT_EQ(body.find("if (r_ == 0x", first + 1), std::string::npos) << "the call off loops has no test";

    // The back edge's site goes on to the loop head's warm entry (that of its copy), counted or
    // counted under the idle skip: its taken case in T_IDLE is the counted end's way on.
    EXPECT_NE(body.find("{ uint32_t re_; re_ = q_end_[sn_]; const bool idle_ = QG_END_IDLE(re_); if (!idle_) QG_END_FULL(re_);"), std::string::npos) << body;
    const std::string idle = label_text(body + "\n", "T_IDLE");
    ASSERT_FALSE(idle.empty()) << body;
    EXPECT_NE(idle.find("default: goto T_ROUTE;"), std::string::npos) << idle;
    const size_t back = body.find("/* 8001003C: ");
    ASSERT_NE(back, std::string::npos);
    const size_t tail = body.find("QG_END_TAIL(", back);
    ASSERT_NE(tail, std::string::npos);
    const unsigned site = unsigned(std::stoul(body.substr(tail + 12)));
    const std::string site_text = body.substr(back, tail - back);
    const size_t counted = site_text.find("if (QG_END_COUNTED()) { if (");
    ASSERT_NE(counted, std::string::npos) << site_text;
    const size_t go = site_text.find("goto ", counted);
    const std::string taken = site_text.substr(go, site_text.find(';', go) + 1 - go);
    EXPECT_TRUE(taken == "goto HW_8001000C;" || taken == "goto W_8001000C;") << taken;
    EXPECT_NE(idle.find("case " + std::to_string(2 * site + 1) + ": " + taken), std::string::npos) << idle;

    // The leaf has no warm end: its idle ends take the full end's route alone.
    const size_t leaf = src.find("extern \"C\" int func_80010080(CPUState* cpu) {");
    ASSERT_NE(leaf, std::string::npos);
    const std::string leaf_body = src.substr(leaf, src.find("\n}\n", leaf) - leaf);
    EXPECT_EQ(leaf_body.find("T_IDLE"), std::string::npos) << leaf_body;
}
