// Cue sheets: parsing, the choice of what to mount, and mounting the sheet over a small track file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cdrom/disc/cue_sheet.h"
#include "cdrom/disc/iso_reader.h"
#include "fuzz_support.h"

// Writes the input out as a cue sheet, parses and resolves it, then reads sectors and track starts
// if the reader can open it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Written on the first call only; later inputs replace just the sheet.
    static const std::string track = [] {
        std::vector<uint8_t> sectors(2352 * 20, 0);
        return fuzz_support::write_file("track.bin", sectors.data(), sectors.size());
    }();
    (void)track;
    const std::string cue = fuzz_support::write_file("disc.cue", data, size);
    const QuenvarV4::CueSheet sheet = QuenvarV4::parse_cue_sheet(cue);
    (void)sheet.usable();
    (void)QuenvarV4::resolve_disc_path(cue);
    PS1::ISOReader reader;
    if (reader.Open(cue)) {
        uint8_t raw[2352];
        const uint32_t n = reader.GetSectorCount();
        // With n = 20 this asks for 0, 1, 16, 19, 20 and 170, the last two past the end; the test
        // on n stops n - 1 wrapping at zero.
        for (uint32_t lba : {0u, 1u, 16u, n ? n - 1 : 0u, n, n + 150u}) (void)reader.ReadRawSector(lba, raw);
        for (size_t t = 1; t <= reader.TrackCount() && t < 8; ++t) (void)reader.TrackStartLBA(int(t));
    }
    return 0;
}
