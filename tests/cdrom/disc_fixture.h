// A small PlayStation disc made with the builder: SYSTEM.CNF, an executable, a subdirectory, a root
// big enough to need two directory sectors, and optionally CD-DA tracks.
#pragma once
#include <string>
#include <vector>

#include "cdrom/disc/iso_reader.h"
#include "temp_dir.h"
#include "tools/mkdisc/disc_builder.h"

namespace cdrom_test {

QuenvarV4::mkdisc::DiscLayout sample_layout(int audio_tracks);
std::vector<uint8_t> sample_exe();
// Sine-ish 16-bit stereo PCM, `sectors` sectors long.
std::vector<uint8_t> sample_pcm(uint32_t sectors, int seed);
// Writes the sample disc as <stem>.cue/.bin into dir; returns the cue path.
std::string write_sample_disc(const TempDir& dir, const std::string& stem, int audio_tracks);
// Track table, volume id, every raw and cooked sector and every Q record of `b` equal those of `a`.
void expect_same_disc(PS1::ISOReader& a, PS1::ISOReader& b);

}  // namespace cdrom_test
