/*
 * Exercises the guest memory bus through its public reads and stores, then checks the result in
 * the host arrays behind it, so that a bus error cannot hide by reading back the same wrong place.
 * Most tests share the BusTest fixture, whose BIOS image holds 0xB1050000 + i in word i. The tests
 * of the quick store paths run one store by two routes from the same RAM image and compare RAM and
 * counters. Size requests, arena sizes and the tracker flag are process-wide, so tests that change
 * them put them back. The last tests feed the guest terminal byte by byte and compare its stderr
 * lines and its ring.
 */
#include "tests/core/bus_fixture.h"
#include "tests/core/written_out_store_call.h"

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/bus/plain_store.h"
#include "core/generated/code_modes.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/dispatch.h"
#include "core/generated/rare.h"

namespace {

// Reads host RAM directly, around the bus. The offset is already folded: nothing here masks it, so
// it must lie at least four bytes before the end of RAM. memcpy allows any alignment.
uint32_t ram_word(uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + offset, 4);
  return v;
}

// With 2 MiB the offset is the address modulo 0x200000, whatever the segment: 0xA0600000 and
// 0x00600000 both fold to offset 0.
TEST_F(BusTest, MirrorsAndSegmentsReachTheSameRamWith2MiB) {
  psx_write_word(0x80000000u, 0x12345678u);
  for (uint32_t addr : {0x80000000u, 0x80200000u, 0xA0600000u, 0x00000000u, 0x00600000u})
    EXPECT_EQ(0x12345678u, psx_read_word(addr)) << std::hex << addr;
  // 0xA0200001 folds to offset 1, the second lowest byte of the little-endian word, so 0x12345678
  // becomes 0x1234AB78 and its low half 0xAB78.
  psx_write_byte(0xA0200001u, 0xAB);
  EXPECT_EQ(0x1234AB78u, ram_word(0));
  EXPECT_EQ(0xAB78u, psx_read_half(0x00400000u));
}

// Ordinary stores away from the filtered low words: every width through every segment and mirror
// writes exactly its bytes at the folded offset and counts once.
TEST_F(BusTest, PlainStoresWriteTheirWidthAtTheFoldedOffsetAndCountOnce) {
  struct Case {
    // expect_word is the whole word at offset 0x1000 after the store, with 0xCC in the bytes the
    // store must leave alone. A halfword at 0x1002 therefore gives 0xBEEFCCCC.
    uint32_t addr, size, value, expect_word;
  };
  const Case cases[] = {
      {0x80001000u, 4, 0x11223344u, 0x11223344u}, {0xA0201000u, 4, 0x55667788u, 0x55667788u},
      {0x00601000u, 2, 0xBEEFu, 0xCCCCBEEFu},     {0x80001002u, 2, 0xBEEFu, 0xBEEFCCCCu},
      {0xA0401001u, 1, 0x5Au, 0xCCCC5ACCu},       {0x00001003u, 1, 0x5Au, 0x5ACCCCCCu},
  };
  for (const Case& c : cases) {
    // Refilled for each case, so bytes of an earlier store cannot pass for this one's. The twelve
    // bytes cover the target word at 0x1000 and one guard word on each side.
    std::memset(memory_get_ram_ptr() + 0xFFC, 0xCC, 12);
    const uint64_t stores = g_guest_store_count;
    if (c.size == 4) psx_write_word(c.addr, c.value);
    else if (c.size == 2) psx_write_half(c.addr, c.value);
    else psx_write_byte(c.addr, c.value);
    EXPECT_EQ(c.expect_word, ram_word(0x1000)) << std::hex << c.addr;
    // The guard words catch a store that is too wide or lands at the wrong offset.
    EXPECT_EQ(0xCCCCCCCCu, ram_word(0xFFC)) << std::hex << c.addr;
    EXPECT_EQ(0xCCCCCCCCu, ram_word(0x1004)) << std::hex << c.addr;
    EXPECT_EQ(stores + 1, g_guest_store_count) << std::hex << c.addr;
  }
}

// Generated code stores inline what the bus would store plainly and hands it everything else: with
// the bus taking the rest, every store ends as the bus alone leaves it. Stores through the upper user
// mirrors, kseg2, the filtered words and outside RAM are the bus's; the event-block value is stored
// inline while the card's guard is off (the mode word's store bit needs it off).
TEST_F(BusTest, GeneratedInlineStoresEndAsTheBusLeavesThem) {
  struct Case {
    uint32_t addr, size, value;
    // Whether psx_gen_plain_ram_store must take the store itself. A wrong answer fails the test
    // even if RAM ends up right, since the bus would have covered for it.
    bool inline_store;
  };
  // The filter goes by width as well as address: at 0x80079D44 a word is left to the bus, while a
  // halfword or a byte is stored inline.
  const Case cases[] = {
      {0x80021000u, 4, 0x11223344u, true},  {0xA0221002u, 2, 0xBEEFu, true},     {0x00621003u, 1, 0x5Au, true},
      {0x20021004u, 4, 0x01020304u, true},  {0x20621008u, 4, 0x0A0B0C0Du, true},  {0x801FFFFEu, 4, 0xCAFEF00Du, true},
      {0x40021000u, 4, 0x55667788u, false}, {0x60221002u, 2, 0x1234u, false},     {0x7FE21001u, 1, 0x77u, false},
      {0xC0021000u, 4, 0x99u, false},       {0xE0021000u, 1, 0x99u, false},       {0x80800000u, 4, 0x42u, false},
      {0x9F800010u, 4, 0x42u, false},       {0x80000008u, 4, 0x5u, false},        {0x80079D44u, 4, 0x6u, false},
      {0x80022000u, 4, 0x2000u, true}  ,     {0x80079D44u, 2, 0x6u, true},         {0x80079D44u, 1, 0x6u, true},
  };
  // The lowest pages are the code-change notes' from the start, where they are linked in.
  const bool notes = &g_code_change_note_map != nullptr;
  // The address of the map is null when it is not linked in. The bus must then point its note
  // pages at something else, so the comparison has to be false.
  EXPECT_EQ(g_psx_store_note_pages == g_code_change_note_map, notes);
  auto store = [](uint32_t a, uint32_t v, uint32_t size) {
    if (size == 4) psx_write_word(a, v);
    else if (size == 2) psx_write_half(a, v);
    else psx_write_byte(a, v);
  };
  // The inline_store column holds only in this state: plain word stores open and the event value
  // not filtered. With either different, rows marked true could rightly be declined.
  ASSERT_TRUE(psx_bus_plain_store_open(4));
  ASSERT_EQ(0, psx_bus_event_value_filtered());
  EXPECT_EQ(PSX_MODE_STORE, bus_test_inline_store_bit());
  for (const Case& c : cases) {
    // Both routes must start from the same bytes. The image is taken first, the bus stores, its
    // result is kept, and the image is put back before the inline route runs.
    std::vector<uint8_t> ram(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
    const uint64_t stores = g_guest_store_count, kseg2 = g_kseg2_ignored_writes;
    store(c.addr, c.value, c.size);
    const std::vector<uint8_t> by_bus(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
    const uint64_t bus_stores = g_guest_store_count - stores, bus_kseg2 = g_kseg2_ignored_writes - kseg2;

    std::memcpy(memory_get_ram_ptr(), ram.data(), ram.size());
    // The counters are not rewound as RAM is, so each route is measured from its own starting
    // values and only the differences are compared.
    const uint64_t stores2 = g_guest_store_count, kseg2_2 = g_kseg2_ignored_writes;
    const bool took = psx_gen_plain_ram_store(c.addr, c.value, c.size);
    // A declined store goes to the bus, as in generated code. If the inline store had counted or
    // written before declining, the totals below would no longer match the bus alone.
    if (!took) store(c.addr, c.value, c.size);
    EXPECT_EQ(took, c.inline_store) << std::hex << c.addr << " size " << c.size;
    EXPECT_TRUE(std::memcmp(memory_get_ram_ptr(), by_bus.data(), by_bus.size()) == 0) << std::hex << c.addr;
    EXPECT_EQ(g_guest_store_count - stores2, bus_stores) << std::hex << c.addr;
    EXPECT_EQ(g_kseg2_ignored_writes - kseg2_2, bus_kseg2) << std::hex << c.addr;
  }
}

#if defined(__x86_64__) && defined(__ELF__)
// The written-out store, in assembly, against the inline store it stands for: the same answer, the
// same RAM and count, the store's address in g_debug_last_store_pc in any case, and nothing stored
// while the mode word closes plain stores. The call keeps the registers it promises to. The strict
// forms (BIOS code) refuse a misaligned address before anything, g_debug_last_store_pc included.
TEST_F(BusTest, WrittenOutStoreCallDoesWhatTheInlineStoreDoes) {
  // Misaligned entries serve the lenient and the strict forms alike. 0x801FFFFE is misaligned as a
  // word but aligned as a halfword, and 0x801FFFFF is aligned only as a byte.
  const uint32_t addrs[] = {0x80021000u, 0xA0221002u, 0x00621003u, 0x20021004u, 0x801FFFFEu, 0x801FFFFFu,
                            0x40021000u, 0x60221002u, 0x7FE21001u, 0xC0021000u, 0xE0021000u, 0x80800000u,
                            0x9F800010u, 0x1F801070u, 0x80000008u, 0x8000F000u, 0x80010000u, 0x80079D44u,
                            0x80079D46u, 0x00079D44u, 0x8007A000u, 0xFFFFFFFFu};
  const bool notes = &g_code_change_note_map != nullptr;
  uint32_t pc = 0x80012340u;
  for (const uint32_t size : {4u, 2u, 1u})
    for (const uint32_t addr : addrs)
      for (const bool noted : {false, true})
        for (const uint32_t modes : {PSX_MODE_STORE | PSX_MODE_LOAD, uint32_t(PSX_MODE_LOAD)})
          for (const bool strict : {false, true}) {
          // Without the map there is no page to mark, so the noted half of the cases is left out.
          if (noted && !notes) continue;
          // A byte is aligned at every address, so a strict form would have nothing to refuse.
          if (strict && size == 1) continue;
          // The low bits must be zero for the width: 0x80079D46 leaves 2 under the word mask 3 and
          // is refused, but 0 under the halfword mask 1 and goes on.
          const bool refused = strict && (addr & (size - 1u));
          // Addresses outside RAM are masked too, so the index stays within the RAM pages: with 2
          // MiB, 0x80021000 gives page 0x21 and 0x1F801070 gives page 1.
          const uint32_t page = (addr & g_psx_ram_mask) >> 12;
          const uint8_t saved_page = notes ? g_code_change_note_map[page] : 0;
          if (noted) g_code_change_note_map[page] = 1;
          // The value is cut to the store's width: 0xA1B2C3D4 becomes 0xC3D4 for a halfword and
          // 0xD4 for a byte.
          const uint32_t value = 0xA1B2C3D4u & (size == 4 ? 0xFFFFFFFFu : size == 2 ? 0xFFFFu : 0xFFu);
          // A new pc for each combination, so one left over from an earlier store cannot satisfy
          // the check of g_debug_last_store_pc.
          pc += 4;
          std::vector<uint8_t> before(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
          const uint64_t stores = g_guest_store_count;
          g_debug_last_store_pc = 0;
          // The inline store is called only where the written-out one may store. The refusal and
          // the closed mode word are modelled here by short-circuit, and either leaves RAM and the
          // count as they were.
          const bool inline_took = !refused && (modes & PSX_MODE_STORE) && psx_gen_plain_ram_store(addr, value, size);
          const std::vector<uint8_t> by_inline(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
          const uint64_t inline_stores = g_guest_store_count - stores;
          // RAM and the count go back to the start, so the assembly route meets exactly what the
          // inline route met, and one difference from the same base serves both.
          std::memcpy(memory_get_ram_ptr(), before.data(), before.size());
          g_guest_store_count = stores;
          bool kept = false;
          const bool took = plain_store_call(plain_store_entry(size, strict), addr, value, pc, modes, kept);
          // Put back before the checks, after both routes have seen the mark. A page left marked
          // would change the answer for later cases on the same page.
          if (notes) g_code_change_note_map[page] = saved_page;
          const std::string what = fmt::format("{:08X} size {} noted {} modes {:X} strict {}", addr, size, noted, modes, strict);
          EXPECT_EQ(took, inline_took) << what;
          EXPECT_TRUE(std::memcmp(memory_get_ram_ptr(), by_inline.data(), by_inline.size()) == 0) << what;
          EXPECT_EQ(g_guest_store_count - stores, inline_stores) << what;
          // The pc is expected even where the store was declined or the mode word was closed. Only
          // a strict refusal leaves the 0 set above.
          EXPECT_EQ(g_debug_last_store_pc, refused ? 0u : pc) << what;
          EXPECT_TRUE(kept) << what;
        }
}
#endif

// The noted store a quick caller takes off the plain path: where it stores, it leaves RAM and the
// count as psx_write_* leaves them; where it declines (outside RAM, kseg2, the filtered words), it
// changes nothing, and the bus's own store then does the rest.
TEST_F(BusTest, NotedRamStoreEndsAsTheBusStoreOrDeclinesUntouched) {
  struct Case {
    uint32_t addr, size;
    bool stores;
  };
  // This path takes more than the inline store does: 0x40021000, an upper user mirror, is stored
  // here. The word at 0x00079D46 is declined because its aligned address is the filtered 0x79D44.
  const Case cases[] = {
      {0x80021000u, 4, true},  {0xA0221002u, 2, true},  {0x00621003u, 1, true},   {0x801FFFFEu, 4, true},
      {0x40021000u, 4, true},  {0x80010000u, 1, true},  {0x80000008u, 4, false},  {0x80079D44u, 4, false},
      {0x00079D46u, 4, false}, {0x80079D44u, 2, true},  {0xC0021000u, 4, false},  {0x80800000u, 4, false},
      {0x9F800010u, 4, false}, {0x1F801070u, 2, false}, {0xFFFFFFFFu, 1, false},
  };
  for (const Case& c : cases) {
    const uint32_t value = 0xA1B2C3D4u & (c.size == 4 ? 0xFFFFFFFFu : c.size == 2 ? 0xFFFFu : 0xFFu);
    const std::vector<uint8_t> before(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
    const uint64_t stores = g_guest_store_count;
    if (c.size == 4) psx_write_word(c.addr, value);
    else if (c.size == 2) psx_write_half(c.addr, value);
    else psx_write_byte(c.addr, value);
    const std::vector<uint8_t> by_bus(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
    const uint64_t bus_stores = g_guest_store_count - stores;
    std::memcpy(memory_get_ram_ptr(), before.data(), before.size());
    g_guest_store_count = stores;
    const std::string what = fmt::format("{:08X} size {}", c.addr, c.size);
    // An assertion rather than an expectation, because the answer decides which RAM image is the
    // right one to compare with below.
    ASSERT_EQ(psx_bus_noted_ram_store(c.addr, value, c.size) != 0, c.stores) << what;
    if (c.stores) {
      EXPECT_TRUE(std::memcmp(memory_get_ram_ptr(), by_bus.data(), by_bus.size()) == 0) << what;
      EXPECT_EQ(g_guest_store_count - stores, bus_stores) << what;
    } else {
      EXPECT_TRUE(std::memcmp(memory_get_ram_ptr(), before.data(), before.size()) == 0) << what;
      EXPECT_EQ(g_guest_store_count, stores) << what;
    }
    // Undoes a successful store, so the next case does not start from this one's bytes.
    std::memcpy(memory_get_ram_ptr(), before.data(), before.size());
  }
}

// With 8 MiB, 0x80200000 is no longer a mirror of offset 0 but has its own storage at 0x200000.
// The size asked for takes effect in memory_init, so the request has to come first.
TEST_F(BusTest, EightMiBModeKeepsTheUpperWindowApart) {
  psx_mod_set_main_ram_8mb(1);
  memory_init(bios_path_.c_str());
  EXPECT_EQ(1, psx_ram_8mb_active());
  EXPECT_EQ(0x7FFFFFu, g_psx_ram_mask);
  psx_write_word(0x80200000u, 0xCAFEF00Du);
  EXPECT_EQ(0u, ram_word(0));
  EXPECT_EQ(0xCAFEF00Du, ram_word(0x200000));
  // A request made after set-up waits for the next memory_init.
  psx_ram_reset_size_request();
  EXPECT_EQ(1, psx_ram_8mb_active());
  memory_init(bios_path_.c_str());
  // The test ends back at 2 MiB, the size the mirror tests depend on.
  EXPECT_EQ(0, psx_ram_8mb_active());
}

// Each width is checked because an empty region must fill exactly the width read: expansion region
// 1 answers with all ones, the unmapped ranges with zero.
TEST_F(BusTest, RegionReadsByWidth) {
  struct Case {
    uint32_t addr;
    uint32_t word, half, byte;
  } cases[] = {
      {0xBFC00000u, 0xB1050000u, 0x0000u, 0x00u},  // first BIOS word, little-endian
      {0x9FC00004u, 0xB1050001u, 0x0001u, 0x01u},
      {0x1F000000u, 0xFFFFFFFFu, 0xFFFFu, 0xFFu},  // expansion region 1, no mod memory allocated
      {0x1F7FFFFCu, 0xFFFFFFFFu, 0xFFFFu, 0xFFu},
      {0x1FA00000u, 0u, 0u, 0u},                   // unmapped
      {0x00900000u, 0u, 0u, 0u},                   // GPU-DMA arena window, nothing allocated
      {0x1F800400u, 0u, 0u, 0u},                   // just past the scratchpad
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.word, psx_read_word(c.addr)) << std::hex << c.addr;
    EXPECT_EQ(c.half, psx_read_half(c.addr)) << std::hex << c.addr;
    EXPECT_EQ(c.byte, psx_read_byte(c.addr)) << std::hex << c.addr;
  }
}

TEST_F(BusTest, BiosRomIgnoresStores) {
  // One store through kseg1 and one through the physical address. Either getting through would
  // alter the first ROM word, 0xB1050000.
  psx_write_word(0xBFC00000u, 0);
  psx_write_byte(0x1FC00001u, 0x55);
  EXPECT_EQ(0xB1050000u, psx_read_word(0xBFC00000u));
}

TEST_F(BusTest, ScratchpadIsOneKiB) {
  psx_write_word(0x1F8003FCu, 0xA1B2C3D4u);
  EXPECT_EQ(0xA1B2C3D4u, psx_read_word(0x9F8003FCu));
  EXPECT_EQ(0xA1u, psx_read_byte(0x1F8003FFu));
  // The first address past the end must not wrap: the store is dropped, the read gives 0, and byte
  // 0 of the scratchpad stays clear.
  psx_write_word(0x1F800400u, 0x11111111u);
  EXPECT_EQ(0u, psx_read_word(0x1F800400u));
  EXPECT_EQ(0u, memory_get_scratchpad_ptr()[0]);
}

// Game code has no alignment trap: a misaligned word or halfword takes the aligned access, so the
// last bytes of each region hold it whole and nothing past a host array is read or written.
TEST_F(BusTest, MisalignedAccessesAtRegionEndsTakeTheAlignedAccess) {
  const uint8_t ram0 = memory_get_ram_ptr()[0];
  // 0x3FD rounds down to 0x3FC for a word, and 0x3FF below to 0x3FE for a halfword, so both fit in
  // the last word of the scratchpad.
  psx_write_word(0x1F8003FDu, 0xA1B2C3D4u);
  EXPECT_EQ(0xA1B2C3D4u, psx_read_word(0x1F8003FCu));
  EXPECT_EQ(0xA1B2C3D4u, psx_read_word(0x1F8003FEu));
  psx_write_half(0x1F8003FFu, 0x5566u);
  EXPECT_EQ(0x5566u, psx_read_half(0x1F8003FEu));
  EXPECT_EQ(ram0, memory_get_ram_ptr()[0]) << "the byte after the scratchpad";
  // 0xBFC7FFFF rounds down to ROM offset 0x7FFFC, word 0x1FFFF, which holds 0xB106FFFF. The
  // halfword read takes offset 0x7FFFE, its upper half 0xB106.
  EXPECT_EQ(0xB1050000u + 0x1FFFFu, psx_read_word(0xBFC7FFFFu)) << "the last ROM word";
  EXPECT_EQ(0xB106u, psx_read_half(0xBFC7FFFFu));

  // Repeats the check at the very end of the 8 MiB array. The halfword at 0x7FFFFF goes to
  // 0x7FFFFE and replaces 0xCAFE, which leaves 0x1234F00D.
  psx_mod_set_main_ram_8mb(1);
  memory_init(bios_path_.c_str());
  psx_write_word(0x807FFFFDu, 0xCAFEF00Du);
  EXPECT_EQ(0xCAFEF00Du, ram_word(0x7FFFFC));
  psx_write_half(0x807FFFFFu, 0x1234u);
  EXPECT_EQ(0x1234F00Du, ram_word(0x7FFFFC));
  EXPECT_EQ(0x1234F00Du, psx_read_word(0x807FFFFFu));
  // Generated code's inline RAM read aligns the same way.
  EXPECT_EQ(0x1234F00Du, psx_cyc_ram_read(0x807FFFFFu, 4));
  EXPECT_EQ(0x1234u, psx_cyc_ram_read(0x807FFFFFu, 2));
  psx_ram_reset_size_request();
  memory_init(bios_path_.c_str());
}

TEST_F(BusTest, OnlyTheCacheControlWordExistsAboveKseg1) {
  // Only ignored accesses count. The halfword read of the control word and the read at 0xC0000000
  // make two reads, the store at 0xFFFE0000 one write; word accesses to 0xFFFE0130 add nothing.
  const uint64_t reads = g_kseg2_ignored_reads, writes = g_kseg2_ignored_writes;
  psx_write_word(0xFFFE0130u, 0x0001E988u);
  EXPECT_EQ(0x0001E988u, psx_read_word(0xFFFE0130u));
  EXPECT_EQ(0u, psx_read_half(0xFFFE0130u));  // word accesses only
  EXPECT_EQ(0u, psx_read_word(0xC0000000u));
  psx_write_word(0xFFFE0000u, 5);
  EXPECT_EQ(reads + 2, g_kseg2_ignored_reads);
  EXPECT_EQ(writes + 1, g_kseg2_ignored_writes);
}

TEST_F(BusTest, ModArenasAppearOnlyWhereAllocated) {
  // Both sizes are in bytes. With 8, the word at 0x1F000004 is the last inside; with 4, the
  // halfword at 0x00800002 is inside and the one at 0x00800004 already reads 0.
  mod_memory_used = 8;
  mod_gpu_dma_memory_used = 4;
  psx_write_word(0x9F000004u, 0x0BADC0DEu);
  EXPECT_EQ(0x0BADC0DEu, psx_read_word(0x1F000004u));
  EXPECT_EQ(0xFFFFFFFFu, psx_read_word(0x1F000008u));  // past the allocation: expansion region 1
  psx_write_half(0x80800002u, 0xBEEF);
  EXPECT_EQ(0xBEEF0000u, psx_read_word(0x00800000u));
  EXPECT_EQ(0u, psx_read_half(0x00800004u));
  // An arena left open would answer in the windows that the region test expects to be empty.
  mod_memory_used = 0;
  mod_gpu_dma_memory_used = 0;
}

TEST_F(BusTest, IsolatedCacheKeepsStoresOutOfRam) {
  psx_write_word(0x80000100u, 0x11111111u);
  // Bit 16 of the COP0 status register isolates the data cache. CPU stores then miss RAM, and with
  // no mirroring set up the scratchpad stays clear as well.
  sr_ = 0x00010000u;
  psx_write_word(0x80000100u, 0x22222222u);
  psx_write_byte(0x80000101u, 0x33);
  EXPECT_EQ(0x11111111u, ram_word(0x100));
  EXPECT_EQ(0u, memory_get_scratchpad_ptr()[0x100]);
  // A host store is not a CPU store: it reaches RAM while the cache is isolated.
  psx_host_write_word(0x80000100u, 0x44444444u);
  EXPECT_EQ(0x44444444u, ram_word(0x100));
  sr_ = 0;
  psx_write_word(0x80000100u, 0x55555555u);
  EXPECT_EQ(0x55555555u, ram_word(0x100));
}

TEST_F(BusTest, IsolatedStoresMirrorToScratchpadWithCacheControlBit7) {
  psx_write_word(0xFFFE0130u, 0x80u);
  sr_ = 0x00010000u;
  // The low ten bits pick the scratchpad offset, so 0x404 lands at 4. The little-endian word puts
  // 0xAA at offset 4 and 0xDD at 7, while RAM at 0x404 stays 0.
  psx_write_word(0x80000404u, 0xDDCCBBAAu);  // low ten bits 0x004
  psx_write_half(0x801FFFFEu, 0x1122u);      // low ten bits 0x3FE
  sr_ = 0;
  const uint8_t* sp = memory_get_scratchpad_ptr();
  EXPECT_EQ(0xAAu, sp[4]);
  EXPECT_EQ(0xDDu, sp[7]);
  EXPECT_EQ(0x22u, sp[0x3FE]);
  EXPECT_EQ(0x11u, sp[0x3FF]);
  EXPECT_EQ(0u, ram_word(0x404));
  // Bit 0 set with bit 7: no mirror.
  psx_write_word(0xFFFE0130u, 0x81u);
  sr_ = 0x00010000u;
  psx_write_word(0x80000010u, 0xFFFFFFFFu);
  sr_ = 0;
  EXPECT_EQ(0u, sp[0x10]);
}

TEST_F(BusTest, PeekReadsWithoutSideEffects) {
  psx_write_word(0x80000010u, 0x01020304u);
  const uint64_t stores = g_guest_store_count;
  uint32_t v = 0;
  // Returns 1 when the address can be read without side effects and 0 otherwise. The value pointer
  // may be null, which leaves just the test of the address.
  EXPECT_EQ(1, psx_peek_word(0x80200010u, &v));
  EXPECT_EQ(0x01020304u, v);
  EXPECT_EQ(1, psx_peek_word(0xBFC00008u, &v));
  EXPECT_EQ(0xB1050002u, v);
  EXPECT_EQ(1, psx_peek_word(0x1F8003FCu, nullptr));
  // Unlike psx_read_word, a peek refuses a misaligned address instead of rounding it down. It also
  // refuses kseg2, the cache control word, a GPU register and the first address past the ROM.
  for (uint32_t bad : {0x80000002u, 0x1F800400u, 0xC0000000u, 0xFFFE0130u, 0x1F801814u, 0x1FC80000u})
    EXPECT_EQ(0, psx_peek_word(bad, &v)) << std::hex << bad;
  EXPECT_EQ(stores, g_guest_store_count);
}

// Dirties RAM and the scratchpad first, so the zeroes read afterwards must come from memory_init.
TEST_F(BusTest, MemoryInitZeroesRamAndSumsTheRom) {
  psx_write_word(0x80001000u, 0xFFFFFFFFu);
  psx_write_word(0x1F800000u, 0xFFFFFFFFu);
  memory_init(bios_path_.c_str());
  EXPECT_EQ(0u, psx_read_word(0x80001000u));
  EXPECT_EQ(0u, psx_read_word(0x1F800000u));
  // Sum of 0xB1050000 + i over 131072 words, modulo 2^32.
  uint32_t sum = 0;
  // The unsigned sum wraps modulo 2^32 by definition, which is the arithmetic the checksum is held
  // to.
  for (uint32_t i = 0; i < PSX_BIOS_ROM_BYTES / 4; i++) sum += 0xB1050000u + i;
  EXPECT_EQ(sum, memory_get_bios_checksum());
}

TEST_F(BusTest, LongerBiosFileUsesItsFirst512KiB) {
  // The file is 4096 bytes too long. The last ROM word must still be word 0x1FFFF, so the surplus
  // is cut from the end.
  const std::string big = bus_test_write_file("bios_big", PSX_BIOS_ROM_BYTES + 4096);
  memory_init(big.c_str());
  EXPECT_EQ(0xB1050000u + 0x1FFFFu, psx_read_word(0xBFC7FFFCu));
  std::remove(big.c_str());
}

TEST_F(BusTest, LastStoreTrackerRecordsWordStoresOnly) {
  g_psx_track_last_store = 1;
  psx_write_word(0x80000020u, 7);
  EXPECT_EQ(0x80000020u, g_guest_last_store_addr);
  EXPECT_EQ(7u, g_guest_last_store_val);
  // A byte store sets the address to 0xFFFFFFFF and leaves the old value, so the value means
  // something only while the address is not that marker.
  psx_write_byte(0x80000020u, 9);
  EXPECT_EQ(0xFFFFFFFFu, g_guest_last_store_addr);
  EXPECT_EQ(7u, g_guest_last_store_val);
  g_psx_track_last_store = 0;
}

using BusDeathTest = BusTest;

TEST_F(BusDeathTest, ShortBiosFileIsFatal) {
  const std::string shortf = bus_test_write_file("bios_short", PSX_BIOS_ROM_BYTES - 1);
  // The expected text is a regular expression, hence the escaped parentheses. EXPECT_EXIT runs
  // memory_init in a child process, so its exit does not end the test run.
  const std::string expected = "FATAL: BIOS file " + shortf + " is 524287 bytes \\(expected 524288\\)";
  EXPECT_EXIT(memory_init(shortf.c_str()), ::testing::ExitedWithCode(1), expected);
  std::remove(shortf.c_str());
}

TEST_F(BusDeathTest, MissingBiosFileIsFatal) {
  EXPECT_EXIT(memory_init("/nonexistent/quenvar-bios.bin"), ::testing::ExitedWithCode(1),
              "FATAL: cannot open BIOS file: /nonexistent/quenvar-bios.bin");
}

// 300 characters without a newline come out as lines of 256 and 44. The newline that follows ends
// the second of them and adds no empty line.
TEST(GuestTty, LongLinesSplitAt256AndCarriageReturnsAreDropped) {
  psx_guest_tty_reset();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 300; i++) psx_guest_tty_putchar('a' + i % 26);
  psx_guest_tty_putchar('\r');
  psx_guest_tty_putchar('\n');
  psx_guest_tty_putchar('o');
  psx_guest_tty_putchar('k');
  psx_guest_tty_putchar('\n');
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::string first, second;
  for (int i = 0; i < 256; i++) first += char('a' + i % 26);
  for (int i = 256; i < 300; i++) second += char('a' + i % 26);
  EXPECT_EQ("tty: " + first + "\ntty: " + second + "\ntty: ok\n", err);
}

TEST(GuestTty, ControlBytesAreEscapedOnTheTerminalButKeptRawInTheRing) {
  psx_guest_tty_reset();
  ::testing::internal::CaptureStderr();
  // The zero byte is appended as a single char, because a string literal converted to std::string
  // would stop at it.
  const std::string line = std::string("a\x1B[2Jb\tc\\d") + '\0' + "e\x7F\x07\xC3\xA9";
  // The cast keeps bytes such as 0xC3 positive where char is signed.
  for (char c : line) psx_guest_tty_putchar(uint8_t(c));
  psx_guest_tty_putchar('\n');
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("tty: a\\x1B[2Jb\tc\\d\\x00e\\x7F\\x07\xC3\xA9\n", err) << "tab and UTF-8 stay, controls are shown";
  // One byte more than the line, for the newline, which the ring keeps too.
  std::vector<uint8_t> raw(line.size() + 1);
  ASSERT_EQ(raw.size(), psx_guest_tty_snapshot(raw.data(), raw.size(), nullptr));
  EXPECT_EQ(0, std::memcmp(raw.data(), line.data(), line.size()));
}

TEST(GuestTty, SnapshotReturnsTheNewestBytesOldestFirst) {
  psx_guest_tty_reset();
  ::testing::internal::CaptureStderr();
  // Even positions hold x and odd ones a newline. The last position is the ring size plus 9, so
  // the checks below rely on the ring size being even.
  for (int i = 0; i < PSX_GUEST_TTY_RING_BYTES + 10; i++) psx_guest_tty_putchar(i % 2 ? '\n' : 'x');
  (void)::testing::internal::GetCapturedStderr();
  uint64_t total = 0;
  uint8_t buf[4];
  EXPECT_EQ(4u, psx_guest_tty_snapshot(buf, 4, &total));
  // The total counts every byte ever put since the reset, including the ten already overwritten.
  EXPECT_EQ(uint64_t(PSX_GUEST_TTY_RING_BYTES + 10), total);
  EXPECT_EQ('x', buf[0]);
  EXPECT_EQ('\n', buf[3]);
  // The buffer is twice the ring, so the returned length shows the ring's limit and not the
  // buffer's.
  std::vector<uint8_t> all(PSX_GUEST_TTY_RING_BYTES * 2);
  EXPECT_EQ(uint64_t(PSX_GUEST_TTY_RING_BYTES), psx_guest_tty_snapshot(all.data(), all.size(), nullptr));
  EXPECT_EQ('x', all[0]);  // byte 10 of the stream, now the oldest kept
}

}  // namespace
