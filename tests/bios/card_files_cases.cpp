// Saves on a memory card through our BIOS: a program booted from a disc makes its save on "bu00:"
// with the kernel's file services, which speak to the card through SIO0; the console is started
// again from the card file on the host, and the program reads the save back, renames and erases it.
// A card that was never formatted is formatted by the kernel first.
// The card file is checked with a reader written here from the card format, and with the card
// tooling's own summary.
#include <unistd.h>

#include <array>

#include "disc_machine.h"
#include "sio/memcard.h"

namespace {

using namespace disc_machine;

constexpr uint32_t kOut = 0x1C0000;
enum { kMagic = 0, kRun, kCases, kDone, kFormat, kResults = 8 };
constexpr uint32_t kMagicWord = 0x43415244u;
constexpr uint32_t kSaveBytes = 8192 + 256;

uint8_t pattern(uint32_t i) { return uint8_t(i * 13u + (i >> 8) + 1u); }

// One directory entry as the card format lays it out.
struct Entry {
    uint8_t state;
    uint32_t size;
    uint16_t next;
    std::string name;
    bool checksum_ok;
};

struct Card {
    std::vector<uint8_t> bytes;
    bool header_ok = false;
    std::array<Entry, 15> entries{};
};

Card parse_card(const std::vector<uint8_t>& b) {
    Card c;
    c.bytes = b;
    if (b.size() != 131072) return c;
    auto xor_ok = [&](size_t frame) {
        uint8_t x = 0;
        for (size_t i = 0; i < 127; ++i) x ^= b[frame * 128 + i];
        return x == b[frame * 128 + 127];
    };
    c.header_ok = b[0] == 'M' && b[1] == 'C' && xor_ok(0);
    for (size_t i = 0; i < 15; ++i) {
        const uint8_t* f = &b[(i + 1) * 128];
        Entry& e = c.entries[i];
        e.state = f[0];
        e.size = uint32_t(f[4] | f[5] << 8 | f[6] << 16 | uint32_t(f[7]) << 24);
        e.next = uint16_t(f[8] | f[9] << 8);
        e.name.assign(reinterpret_cast<const char*>(f + 10), strnlen(reinterpret_cast<const char*>(f + 10), 21));
        e.checksum_ok = xor_ok(i + 1);
    }
    return c;
}

// The file's bytes, following its block links from the entry named `name`.
std::vector<uint8_t> card_file(const Card& c, const std::string& name) {
    for (size_t i = 0; i < 15; ++i) {
        if (c.entries[i].state != 0x51 || c.entries[i].name != name) continue;
        std::vector<uint8_t> out;
        for (size_t b = i; b < 15 && out.size() < c.entries[i].size; b = c.entries[b].next)
            out.insert(out.end(), c.bytes.begin() + long((b + 1) * 8192), c.bytes.begin() + long((b + 2) * 8192));
        return out;
    }
    return {};
}

class CardFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("quenvar_card_files_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "cards");
        exe = read_file(CARD_FILES_EXE);
        ASSERT_GT(exe.size(), 2048u);
    }
    void TearDown() override {
        cdrom_init(nullptr);
        memcard_init_slots(nullptr, nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // One start of the console: the cards are bound afresh from their files, as in a new session.
    std::vector<uint32_t> run() {
        QuenvarV4::mkdisc::DiscLayout layout;
        const std::string cnf = "BOOT = cdrom:\\CARD.EXE;1\r\n";
        layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
        layout.files.push_back({"", "CARD.EXE", exe});
        const std::string cards = (dir / "cards").string();
        disc_machine::boot(cpu, layout, dir, 600, kOut + 4 * kDone, false, [&] {
            const MemcardSlotConfig slots = {nullptr, 1, nullptr, 0};  // no card in the second slot
            memcard_init_slots(cards.c_str(), &slots);
            std::memset(g_psx_ram + kOut, 0, 4 * (kResults + 64));  // nothing of the last start
        });
        memcard_flush_all();  // as the end of a session does
        tty = tty_text();
        std::vector<uint32_t> results;
        EXPECT_EQ(ram_word(kOut + 4 * kMagic), kMagicWord) << tty;
        EXPECT_EQ(ram_word(kOut + 4 * kDone), 1u) << tty;
        for (uint32_t i = 0; i < ram_word(kOut + 4 * kCases) && i < 64; ++i) results.push_back(ram_word(kOut + 4 * (kResults + i)));
        return results;
    }
    std::string card_path() const { return (dir / "cards" / "card1.mcd").string(); }

    std::filesystem::path dir;
    std::vector<uint8_t> exe;
    CPUState cpu{};
    std::string tty;
};

const std::vector<uint32_t> kExpectFirst = {4, 1, 3, 1, 1, 1, 1, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF, kSaveBytes,
                                           16384, 0, 1, 16384, 64, 0, 0xFFFFFFFF, 0xFFFFFFFF};

TEST_F(CardFiles, SaveMadeThroughTheKernelIsReadBackAfterARestartAndTheCardFileIsValid) {
    // First start: a blank card, no save on it yet.
    std::vector<uint32_t> first = run();
    ASSERT_EQ(ram_word(kOut + 4 * kRun), 1u) << tty;
    EXPECT_EQ(ram_word(kOut + 4 * kFormat), 0u) << "a blank card needs no formatting";
    EXPECT_EQ(first, kExpectFirst);
    EXPECT_NE(tty.find("card: saved\n"), std::string::npos) << tty;

    // The card file on the host: two blocks linked, named, checksummed, the data where the links say.
    Card card = parse_card(read_file(card_path()));
    ASSERT_TRUE(card.header_ok);
    for (const Entry& e : card.entries) EXPECT_TRUE(e.checksum_ok);
    EXPECT_EQ(card.entries[0].state, 0x51);
    EXPECT_EQ(card.entries[0].size, 16384u);
    EXPECT_EQ(card.entries[0].next, 1);
    EXPECT_EQ(card.entries[0].name, "BASLUS-00001QVSAVE");
    EXPECT_EQ(card.entries[1].state, 0x53);
    EXPECT_EQ(card.entries[1].next, 0xFFFF);
    EXPECT_EQ(card.entries[1].name, "");
    for (size_t i = 2; i < 15; ++i) EXPECT_EQ(card.entries[i].state, 0xA0) << i;
    const std::vector<uint8_t> data = card_file(card, "BASLUS-00001QVSAVE");
    ASSERT_EQ(data.size(), 16384u);
    for (uint32_t i = 0; i < kSaveBytes; ++i) ASSERT_EQ(data[i], pattern(i)) << i;
    MemcardSummary summary;
    ASSERT_EQ(memcard_summary_path(card_path().c_str(), &summary), 0);
    EXPECT_EQ(summary.valid, 1);
    EXPECT_EQ(summary.blocks_used, 2);

    // Second start, from the file: the save is found and read back, then renamed and erased.
    std::vector<uint32_t> second = run();
    ASSERT_EQ(ram_word(kOut + 4 * kRun), 2u) << tty;
    const std::vector<uint32_t> expect_second = {4, 1, 3, 1, kSaveBytes, 1, 8192, 128, 1, 1,
                                                 1, 0xFFFFFFFF, 0, 1, 1, 0, 0, 1};
    EXPECT_EQ(second, expect_second);
    EXPECT_NE(tty.find("card: read back\n"), std::string::npos) << tty;

    card = parse_card(read_file(card_path()));
    ASSERT_TRUE(card.header_ok);
    for (const Entry& e : card.entries) EXPECT_TRUE(e.checksum_ok);
    EXPECT_EQ(card.entries[0].state, 0x51) << "the first free block holds the new file";
    EXPECT_EQ(card.entries[0].name, "BASLUS-00001QVNEXT");
    EXPECT_EQ(card.entries[0].next, 0xFFFF);
    EXPECT_EQ(card.entries[1].state, 0xA3) << "the erased file's last block is marked deleted";
    ASSERT_EQ(memcard_summary_path(card_path().c_str(), &summary), 0);
    EXPECT_EQ(summary.blocks_used, 1);
}

TEST_F(CardFiles, ACardNeverFormattedIsFormattedByTheKernelAsTheCardToolingFormatsOne) {
    std::vector<uint8_t> zeros(131072, 0);
    std::ofstream(card_path(), std::ios::binary).write(reinterpret_cast<const char*>(zeros.data()), long(zeros.size()));
    std::vector<uint32_t> results = run();
    EXPECT_EQ(ram_word(kOut + 4 * kFormat), 1u) << tty;
    EXPECT_EQ(results, kExpectFirst);
    // The header frames are the blank layout, frame for frame; the save went into block 1 and 2.
    std::vector<uint8_t> blank(131072);
    memcard_format(blank.data());
    const std::vector<uint8_t> card = read_file(card_path());
    ASSERT_EQ(card.size(), 131072u);
    for (size_t frame = 0; frame < 64; ++frame) {
        if (frame == 1 || frame == 2) continue;  // the save's two directory entries
        EXPECT_TRUE(std::equal(card.begin() + long(frame * 128), card.begin() + long(frame * 128 + 128),
                               blank.begin() + long(frame * 128)))
            << "frame " << frame;
    }
    EXPECT_EQ(card_file(parse_card(card), "BASLUS-00001QVSAVE").size(), 16384u);
}

}  // namespace
