// The executable a disc boots: the BOOT line of SYSTEM.CNF in the disc's root, and the file it names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace QuenvarV4 {

struct DiscBootExe {
    std::string name;            // the BOOT path on the disc, without "cdrom:" and version ("DIR\FILE.EXE")
    std::vector<uint8_t> bytes;  // the whole file, header included
};

// The BOOT path of a SYSTEM.CNF text ("BOOT = cdrom:\SLUS_000.01;1" gives "SLUS_000.01"); empty when
// the text has no BOOT line with a path.
std::string system_cnf_boot_path(const std::string& text);

// Reads the boot executable of a disc image (cue, single file or CHD). False with a message naming
// the disc and what is missing: the image, SYSTEM.CNF, its BOOT line or the file it names.
bool read_disc_boot_exe(const std::string& disc_path, DiscBootExe& out, std::string& error);

}  // namespace QuenvarV4
