// quenvar-mkdisc: makes a PlayStation disc image (raw Mode 2 data track with ISO9660, optional
// CD-DA tracks, cue sheet) from a folder, and optionally a CHD copy of it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cdrom/disc/chd_codecs.h"
#include "cdrom/disc/chd_writer.h"
#include "cdrom/disc/iso_reader.h"
#include "tools/mkdisc/disc_builder.h"
#include "tools/mkdisc/xa_encoder.h"

namespace fs = std::filesystem;
using namespace QuenvarV4::mkdisc;

namespace {

// Turns the command line into a DiscLayout and hands it to write_disc. run works in a fixed order:
// options, the host folder, the files named on the command line, the boot file and SYSTEM.CNF, the
// audio tracks, the image, and last the CHD, which is read from the written image. The order
// counts, because the boot checks look at the files gathered so far. Status 2 means a bad command
// line or input file; status 1 means the folder, the image, the CHD or an exception stopped the
// run.
int usage() {
    std::fprintf(stderr,
                 "usage: quenvar-mkdisc [options] [folder] <out.cue>\n"
                 "  --volume NAME     volume identifier (default QUENVAR)\n"
                 "  --file DISC=HOST  add the host file HOST as DISC (NAME or DIR/NAME; repeatable)\n"
                 "  --xa DISC=HOST    add a Form 2 file from 2328-byte units (4-byte subheader + 2324 bytes)\n"
                 "  --xa-audio DISC=HOST  add an XA-ADPCM audio file (file 1, channel 0) encoded from raw 16-bit\n"
                 "                    little-endian stereo PCM at 37,800 Hz\n"
                 "  --boot EXE        write a SYSTEM.CNF that boots EXE from the root (unless the folder has one)\n"
                 "  --serial ID       give the disc the serial ID (as SLUS-00001): the --boot file is put on the\n"
                 "                    disc under the serial's name (SLUS_000.01), which SYSTEM.CNF boots\n"
                 "  --audio FILE      add a CD-DA track from raw 16-bit little-endian stereo PCM (repeatable)\n"
                 "  --chd OUT.chd     also write a CHD image of the disc\n"
                 "  --codecs LIST     CHD codecs, comma-separated (cdzl,cdlz,cdzs,cdfl; default cdlz,cdzl,cdfl)\n");
    return 2;
}

// Fills out from the left in the order given and leaves the slots past the last name as they were,
// so the caller passes a zeroed array. Each name must have exactly four characters, which also
// refuses an empty list and a trailing comma: "cdzl," leaves an empty second name. A fifth name
// finds n at 4 and is refused. On false, out may already hold the first tags.
bool parse_codecs(const std::string& list, uint32_t out[4]) {
    int n = 0;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        std::string name = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (name.size() != 4 || n == 4) return false;
        const uint32_t tag = PS1::chd_tag(name[0], name[1], name[2], name[3]);
        if (!PS1::chd_codec_known(tag)) return false;
        out[n++] = tag;
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return n > 0;
}

// Reads a host file named on the command line. Only a regular file is read (a folder opens as a
// stream on Linux and fails only when read); anything else gets a message and false.
bool read_input(const std::string& path, const char* what, std::vector<uint8_t>* out) {
    // With an error_code a path that cannot be examined gives false here and the message below,
    // where the other overload would throw.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        std::fprintf(stderr, "quenvar-mkdisc: %s %s is not a readable file\n", what, path.c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // The iterators work on the stream's buffer and do not set the stream's state. An exception
    // during the copy, such as a failed allocation, is therefore turned into badbit, and the test
    // below covers it together with a failed open.
    try {
        if (in) out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        in.setstate(std::ios::badbit);
    }
    if (!in || in.bad()) {
        std::fprintf(stderr, "quenvar-mkdisc: cannot read %s %s\n", what, path.c_str());
        return false;
    }
    return true;
}

// Only a to z change, whatever the locale; other bytes pass through as they are.
std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Whether the root of the layout holds the file the boot line names ("NAME" or "NAME;1", any case).
bool root_has_file(const DiscLayout& layout, const std::string& name) {
    std::string want = upper_ascii(name);
    // Names in the layout are compared without the version suffix, so "main.exe;1" becomes
    // "MAIN.EXE". The size test keeps a bare ";1" from shrinking to an empty name.
    if (want.size() > 2 && want.compare(want.size() - 2, 2, ";1") == 0) want.resize(want.size() - 2);
    for (const DiscFile& f : layout.files)
        if (f.directory.empty() && upper_ascii(f.name) == want) return true;
    return false;
}

// The boot file name of a serial: "SLUS-00001" (or "SLUS_000.01") gives "SLUS_000.01"; empty when the
// text is not four letters, a dash or underscore and five digits.
std::string serial_file_name(const std::string& id) {
    std::string digits;
    std::string prefix = upper_ascii(id.substr(0, 4));
    // Ten characters is the shortest accepted form. The length test stands before the index so
    // that id[4] exists, and it also ensures that prefix has its full four characters.
    if (id.size() < 10 || (id[4] != '-' && id[4] != '_')) return {};
    for (char c : prefix)
        if (c < 'A' || c > 'Z') return {};
    // A dot is accepted only at index 8, after three digits, and is dropped: "SLUS_000.01"
    // collects "00001". The count after the loop refuses the rest, so "SLUS-000.1" fails with four
    // digits.
    for (size_t i = 5; i < id.size(); ++i) {
        if (id[i] >= '0' && id[i] <= '9') digits += id[i];
        else if (!(id[i] == '.' && i == 8)) return {};
    }
    if (digits.size() != 5) return {};
    return prefix + "_" + digits.substr(0, 3) + "." + digits.substr(3);
}

// Accepts the extension in any case. A file named just ".cue" fails, since std::filesystem takes
// that as a name without an extension.
bool ends_with_cue(const std::string& path) {
    const std::string ext = upper_ascii(fs::path(path).extension().string());
    return ext == ".CUE";
}

// Declared ahead so that main can call it. The unnamed namespace opened again below is the same
// one, so the definition there matches.
int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenvar-mkdisc: %s\n", e.what());
        return 1;
    }
}

namespace {

// Collects everything in layout before write_disc runs, so a bad option or an unreadable input
// ends the program before the image is begun.
int run(int argc, char** argv) {
    DiscLayout layout;
    std::string boot, chd_out, folder, cue_out, serial;
    std::vector<std::string> audio;
    enum class Kind { Data, Form2, XaAudio };
    std::vector<std::pair<std::string, Kind>> extra_files;  // DISC=HOST
    // Default preference order, with 0 in the unused fourth slot. --codecs replaces the whole
    // list: "cdzs" alone gives one tag and three zeros.
    uint32_t codecs[4] = {PS1::kChdCodecCdLzma, PS1::kChdCodecCdZlib, PS1::kChdCodecCdFlac, 0};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, even if it starts with a dash. At the end
        // of the line it gives null, so the option's condition fails and the chain falls through
        // to the leading-dash test, which prints the usage.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--volume" && (v = value())) layout.volume_id = v;
        else if (a == "--boot" && (v = value())) boot = v;
        else if (a == "--serial" && (v = value())) serial = v;
        else if (a == "--audio" && (v = value())) audio.push_back(v);
        else if (a == "--file" && (v = value())) extra_files.emplace_back(v, Kind::Data);
        else if (a == "--xa" && (v = value())) extra_files.emplace_back(v, Kind::Form2);
        else if (a == "--xa-audio" && (v = value())) extra_files.emplace_back(v, Kind::XaAudio);
        else if (a == "--chd" && (v = value())) chd_out = v;
        else if (a == "--codecs" && (v = value())) {
            uint32_t parsed[4] = {};
            if (!parse_codecs(v, parsed)) {
                std::fprintf(stderr, "quenvar-mkdisc: unknown codec list \"%s\"\n", v);
                return 2;
            }
            std::memcpy(codecs, parsed, sizeof codecs);
        } else if (!a.empty() && a[0] == '-') return usage();
        else if (folder.empty()) folder = a;
        else if (cue_out.empty()) cue_out = a;
        else return usage();
    }
    // With one operand only folder was filled, so the swap leaves folder empty and no host folder
    // is read. With none, both stay empty and the usage follows.
    if (cue_out.empty()) std::swap(folder, cue_out);  // a single operand is the output
    if (cue_out.empty()) return usage();
    if (!ends_with_cue(cue_out)) {
        std::fprintf(stderr, "quenvar-mkdisc: %s: the output must be a .cue file (quenvar-mkdisc [options] [folder] out.cue)\n",
                     cue_out.c_str());
        return 2;
    }
    std::string serial_name;
    if (!serial.empty()) {
        serial_name = serial_file_name(serial);
        if (serial_name.empty()) {
            std::fprintf(stderr, "quenvar-mkdisc: --serial %s: a serial is four letters, a dash and five digits (SLUS-00001)\n",
                         serial.c_str());
            return 2;
        }
        if (boot.empty()) {
            std::fprintf(stderr, "quenvar-mkdisc: --serial needs --boot: the serial names the file the disc boots\n");
            return 2;
        }
    }

    std::string error;
    if (!folder.empty() && !layout_from_folder(folder, &layout, &error)) {
        std::fprintf(stderr, "quenvar-mkdisc: %s\n", error.c_str());
        return 1;
    }
    // Appended after the folder's own files, in command-line order.
    for (const auto& [item, kind] : extra_files) {
        // The first "=" divides, so HOST may contain more of them. Both sides must be non-empty.
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == item.size()) {
            std::fprintf(stderr, "quenvar-mkdisc: --file, --xa and --xa-audio want DISC=HOST, got \"%s\"\n", item.c_str());
            return 2;
        }
        const std::string disc = item.substr(0, eq), host = item.substr(eq + 1);
        DiscFile f;
        const char* what = kind == Kind::Data ? "--file file" : kind == Kind::Form2 ? "--xa file" : "--xa-audio file";
        if (!read_input(host, what, &f.data)) return 2;
        if (kind == Kind::XaAudio) {
            // A partial frame would leave a sample without its partner. Empty input is refused
            // too, since xa_encode_file makes at least one audio sector even from nothing.
            if (f.data.empty() || f.data.size() % 4 != 0) {
                std::fprintf(stderr, "quenvar-mkdisc: --xa-audio %s is %zu bytes: 16-bit stereo PCM comes in whole 4-byte frames\n",
                             host.c_str(), f.data.size());
                return 2;
            }
            std::vector<int16_t> pcm(f.data.size() / 2);
            // Low byte first on any host: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1 after the
            // cast.
            for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(uint16_t(f.data[2 * i] | f.data[2 * i + 1] << 8));
            // The default interleave of 8 applies: 2016 stereo frames (8064 bytes) fill one audio
            // sector and come back as 8 units of 2328 bytes, 18,624 in all. These are the same
            // units an --xa file holds, so both kinds are marked form2.
            f.data = xa_encode_file(pcm, 1, 0);
        }
        // "MUSIC/SONG.XA" gives directory MUSIC and name SONG.XA; without a slash the file goes in
        // the root.
        const size_t slash = disc.find('/');
        f.directory = slash == std::string::npos ? "" : disc.substr(0, slash);
        f.name = slash == std::string::npos ? disc : disc.substr(slash + 1);
        f.form2 = kind != Kind::Data;
        layout.files.push_back(std::move(f));
    }
    // Checked once the folder and the extra files are in, so the boot file may come from either. A
    // file in a subdirectory does not count.
    if (!boot.empty() && !root_has_file(layout, boot)) {
        std::fprintf(stderr, "quenvar-mkdisc: --boot %s: no such file in the disc's root\n", boot.c_str());
        return 2;
    }
    if (!boot.empty()) {
        bool has_cnf = false;
        for (const DiscFile& f : layout.files)
            has_cnf = has_cnf || (f.directory.empty() && (f.name == "SYSTEM.CNF" || f.name == "system.cnf"));
        if (!serial_name.empty()) {
            // A SYSTEM.CNF already present carries its own boot line, which the renaming below
            // would not update.
            if (has_cnf) {
                std::fprintf(stderr, "quenvar-mkdisc: --serial: the disc already has a SYSTEM.CNF of its own\n");
                return 2;
            }
            // Brought to the form root_has_file compares, so the loop below finds the file that
            // passed the check above. If it already has the serial's name, nothing is renamed.
            std::string named = upper_ascii(boot);
            if (named.size() > 2 && named.compare(named.size() - 2, 2, ";1") == 0) named.resize(named.size() - 2);
            if (named != serial_name) {
                // Renaming onto a taken name would leave two files of one name in the root.
                if (root_has_file(layout, serial_name)) {
                    std::fprintf(stderr, "quenvar-mkdisc: --serial %s: the disc's root already holds a file %s\n",
                                 serial.c_str(), serial_name.c_str());
                    return 2;
                }
                for (DiscFile& f : layout.files)
                    if (f.directory.empty() && upper_ascii(f.name) == named) f.name = serial_name;
            }
            // Must come before system_cnf_for, which writes the boot line from this name.
            boot = serial_name;
        }
        if (!has_cnf) {
            const std::string cnf = system_cnf_for(boot);
            layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
        }
    }
    // Tracks keep the command-line order and the default pregap of 150 sectors, two seconds at 75
    // sectors a second.
    for (const std::string& path : audio) {
        AudioTrack t;
        if (!read_input(path, "--audio", &t.pcm)) return 2;
        if (t.pcm.size() % 4 != 0) {
            std::fprintf(stderr,
                         "quenvar-mkdisc: --audio %s is %zu bytes: 16-bit stereo PCM comes in whole 4-byte frames\n",
                         path.c_str(), t.pcm.size());
            return 2;
        }
        layout.audio.push_back(std::move(t));
    }
    // "out/game.cue" gives folder "out" and stem "game", so the data track is out/game.bin. A bare
    // "game.cue" has no parent path and goes to the current folder.
    const fs::path cue(cue_out);
    const std::string stem = cue.stem().string();
    const std::string dir = cue.has_parent_path() ? cue.parent_path().string() : ".";
    if (!write_disc(layout, dir, stem, &error)) {
        std::fprintf(stderr, "quenvar-mkdisc: %s\n", error.c_str());
        return 1;
    }
    // Needs the image on disk, so it follows write_disc. A failure here returns 1 but does not
    // remove the image.
    if (!chd_out.empty()) {
        PS1::ISOReader reader;
        if (!reader.Open(cue.string())) {
            std::fprintf(stderr, "quenvar-mkdisc: the written image does not open\n");
            return 1;
        }
        PS1::ChdWriteOptions opt;
        std::memcpy(opt.codecs, codecs, sizeof codecs);
        if (!PS1::chd_write_from_reader(reader, chd_out, opt, &error)) {
            std::fprintf(stderr, "quenvar-mkdisc: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace
