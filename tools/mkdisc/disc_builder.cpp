/*
 * Lays files out as an ISO 9660 volume and writes it as a raw data track, with audio tracks and a
 * cue sheet beside it. layout_from_folder fills a DiscLayout from a folder, and write_disc passes
 * a layout to build_data_track and stores the result. build_data_track checks names, places
 * directories and files, fills 2048-byte user areas and finally wraps each sector in its raw form.
 * Positions must be settled before records are written, because directories, path tables and the
 * volume descriptor all hold sector numbers. Failure is reported as false, with a message if error
 * is not null.
 */
#include "tools/mkdisc/disc_builder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "cdrom/disc/cd_sector.h"

namespace fs = std::filesystem;

namespace QuenvarV4::mkdisc {

namespace {

constexpr uint32_t kSector = 2048;
// The volume has a fixed start: descriptor at 16, its terminator at 17, one sector for each path
// table, then the root directory. A path table therefore may not outgrow one sector.
constexpr uint32_t kPvdLba = 16;
constexpr uint32_t kPathTableL = 18;
constexpr uint32_t kPathTableM = 19;
constexpr uint32_t kRootLba = 20;
// Submode bits of the XA subheader: data sector, end of record, end of file.
constexpr uint8_t kSubData = 0x08, kSubEor = 0x01, kSubEof = 0x80;

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// ISO 9660 stores such numbers twice, low byte first and then high byte first: 0x114 becomes 14 01
// 00 00 00 00 01 14. p needs room for 8 bytes.
void both32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
        p[7 - i] = uint8_t(v >> (8 * i));
    }
}

void both16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Pads with spaces and adds no terminating zero; text longer than n is cut without notice.
void text_field(uint8_t* p, size_t n, const std::string& s) {
    std::memset(p, ' ', n);
    std::memcpy(p, s.data(), std::min(n, s.size()));
}

struct Entry {
    std::string id;  // as recorded
    uint32_t lba = 0;
    uint32_t size = 0;
    bool dir = false;
    bool form2 = false;  // gets the XA attribute field that marks interleaved Form 2 data
};

// The fixed part and the name are padded to an even length, and the 14-byte XA field follows.
// "README.TXT;1" has 12 characters, so 33 + 12 = 45 becomes 46, or 60 with the field. The total
// must fit the single length byte, which the 30-character limit on names ensures.
std::vector<uint8_t> directory_record(const Entry& e) {
    const size_t id_len = e.id.size();
    size_t len = 33 + id_len;
    if (len & 1) ++len;
    const size_t xa_at = len;
    if (e.form2) len += 14;
    std::vector<uint8_t> r(len, 0);
    r[0] = uint8_t(len);
    both32(&r[2], e.lba);
    both32(&r[10], e.size);
    r[18] = 126;  // 2026-01-01 00:00:00 GMT
    r[19] = 1;
    r[20] = 1;
    r[25] = e.dir ? 0x02 : 0x00;
    both16(&r[28], 1);
    r[32] = uint8_t(id_len);
    std::memcpy(&r[33], e.id.data(), id_len);
    if (e.form2) {
        // XA system use: owner and group 0, attributes (read/execute for all, Form 2, interleaved), "XA".
        const uint16_t attributes = 0x0555 | 0x1000 | 0x2000;
        // High byte first, and only once: the value 0x3555 is stored as 35 55.
        r[xa_at + 4] = uint8_t(attributes >> 8);
        r[xa_at + 5] = uint8_t(attributes);
        r[xa_at + 6] = 'X';
        r[xa_at + 7] = 'A';
    }
    return r;
}

// Lays records out so that none crosses a sector boundary.
std::vector<uint8_t> directory_extent(const std::vector<Entry>& entries) {
    std::vector<uint8_t> out;
    for (const Entry& e : entries) {
        std::vector<uint8_t> r = directory_record(e);
        const size_t used = out.size() % kSector;
        // A 60-byte record at offset 2000 would end at 2060, so 48 zero bytes are added and it
        // starts the next sector. A reader takes a zero length byte as the end of the records in
        // that sector.
        if (used + r.size() > kSector) out.resize(out.size() + (kSector - used), 0);
        out.insert(out.end(), r.begin(), r.end());
    }
    // Whole sectors only, since the placement code divides the size by kSector and expects no
    // remainder.
    out.resize((out.size() + kSector - 1) / kSector * kSector, 0);
    return out;
}

uint32_t sectors_for(size_t bytes) { return uint32_t((bytes + kSector - 1) / kSector); }

// Sectors a file occupies (at least one, so every file has an extent of its own).
uint32_t file_sectors(const DiscFile& f) {
    const uint32_t n = f.form2 ? uint32_t(f.data.size() / kForm2UnitBytes) : sectors_for(f.data.size());
    return std::max<uint32_t>(1, n);
}

// Recorded size: Form 2 files count 2048 bytes a sector, as XA discs record them.
uint32_t iso_size(const DiscFile& f) {
    // Three units hold 6984 bytes but are recorded as 6144. Form 1 files record their exact
    // length, which may be 0 although they occupy a sector.
    return f.form2 ? uint32_t(f.data.size() / kForm2UnitBytes) * kSector : uint32_t(f.data.size());
}

// Barring '/' and ';' keeps the "directory/name" keys in build_data_track unambiguous and leaves
// the ";1" suffix to the code that adds it.
bool valid_name(const std::string& n) {
    if (n.empty() || n.size() > 30) return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    return true;
}

bool write_file(const fs::path& path, const uint8_t* data, size_t size, std::string* error) {
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        out.flush();
        if (!out) {
            if (error) *error = "cannot write " + tmp.string();
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        if (error) *error = "cannot rename " + tmp.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// There are 75 sectors to a second and 4500 to a minute, so 150 gives 00:02:00.
std::string msf(uint32_t sectors) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", sectors / 4500, (sectors / 75) % 60, sectors % 75);
    return buf;
}

}  // namespace

std::string system_cnf_for(const std::string& exe_name) {
    // Upper case and ";1" match the way build_data_track records file names.
    return "BOOT = cdrom:\\" + upper(exe_name) + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
}

bool build_data_track(const DiscLayout& layout, std::vector<uint8_t>* raw, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Group files by directory; names are unique inside one directory.
    std::map<std::string, std::vector<const DiscFile*>> dirs;
    // Creates the root even when no file lies in it; the lookups of "" below depend on that.
    dirs[""];
    for (const DiscFile& f : layout.files) {
        const std::string d = upper(f.directory), n = upper(f.name);
        if (!valid_name(n)) return fail("invalid disc file name: " + f.name);
        if (!d.empty() && !valid_name(d)) return fail("invalid disc directory name: " + f.directory);
        // Each unit fills one sector and is later read through a bare pointer, so a partial last
        // unit would be read past its end.
        if (f.form2 && (f.data.empty() || f.data.size() % kForm2UnitBytes != 0))
            return fail("Form 2 file is not a whole number of 2328-byte units: " + f.name);
        // Compared in upper case, so readme.txt and README.TXT in one directory clash.
        for (const DiscFile* other : dirs[d])
            if (upper(other->name) == n) return fail("duplicate disc file: " + f.name);
        dirs[d].push_back(&f);
    }
    // Subdirectories are recorded in the root among its files, so the two share one set of names.
    for (const DiscFile* f : dirs[""])
        if (dirs.count(upper(f->name))) return fail("file and directory share a name: " + f->name);
    for (auto& [d, list] : dirs)
        std::sort(list.begin(), list.end(),
                  [](const DiscFile* a, const DiscFile* b) { return upper(a->name) < upper(b->name); });

    // Sizes of the directory extents: records of "." and "..", then subdirectories and files.
    auto dir_entries = [&](const std::string& d, const std::map<std::string, Entry>& placed,
                           const std::map<std::string, uint32_t>& file_lba) {
        std::vector<Entry> list;
        const Entry& self = placed.at(d);
        list.push_back({std::string(1, '\0'), self.lba, self.size, true});
        // Directories nest one level deep, so ".." is the root for each of them, the root
        // included.
        const Entry& parent = placed.at("");
        list.push_back({std::string(1, '\1'), parent.lba, parent.size, true});
        std::vector<Entry> named;
        if (d.empty())
            for (const auto& [name, e] : placed)
                if (!name.empty()) named.push_back({name, e.lba, e.size, true});
        for (const DiscFile* f : dirs.at(d))
            named.push_back({upper(f->name) + ";1", file_lba.at(d + "/" + upper(f->name)), iso_size(*f), false,
                             f->form2});
        // ISO 9660 wants records in order of identifier, so directories and files are sorted
        // together, after the "." and ".." records.
        std::sort(named.begin(), named.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
        list.insert(list.end(), named.begin(), named.end());
        return list;
    };

    std::map<std::string, Entry> placed;
    std::map<std::string, uint32_t> file_lba;
    for (const auto& [d, list] : dirs) placed[d] = {d, 0, kSector, true};
    // Sizes do not depend on LBAs, so one pass with dummy positions measures every directory.
    for (const auto& [d, list] : dirs)
        for (const DiscFile* f : list) file_lba[d + "/" + upper(f->name)] = 0;
    // Directories come first, starting with the root because "" sorts before other names, and
    // files follow. With a one-sector root and no subdirectories the first file lands at 21; at
    // 5000 bytes it takes 3 sectors, so the next starts at 24.
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t lba = kRootLba;
        for (auto& [d, e] : placed) {
            e.lba = lba;
            e.size = uint32_t(directory_extent(dir_entries(d, placed, file_lba)).size());
            lba += e.size / kSector;
        }
        for (const auto& [d, list] : dirs)
            for (const DiscFile* f : list) {
                file_lba[d + "/" + upper(f->name)] = lba;
                lba += file_sectors(*f);
            }
    }

    uint32_t total = kRootLba;
    for (const auto& [d, e] : placed) total += e.size / kSector;
    for (const auto& [d, list] : dirs)
        for (const DiscFile* f : list) total += file_sectors(*f);
    // min_sectors can only lengthen the track; the added sectors are zero-filled data sectors.
    total = std::max(total, layout.min_sectors);

    std::vector<uint8_t> user(size_t(total) * kSector, 0);
    std::vector<uint8_t> submode(total, kSubData);
    // Pointers borrowed from layout.files, so the layout must stay unchanged until the sectors are
    // built. Null marks a Form 1 sector.
    std::vector<const uint8_t*> form2_unit(total, nullptr);
    for (uint32_t i = 0; i < kPvdLba; ++i) submode[i] = 0;

    // Path tables: the root, then its subdirectories in name order (all children of the root).
    std::vector<uint8_t> path_l, path_m;
    // Adds one record to both tables, which differ only in byte order. "DATA" at sector 21 gives
    // 04 00 15 00 00 00 01 00 and the name in path_l. The parent number is 1, the root, for all.
    // The root's own name is a single zero byte, and odd names get a padding byte.
    auto add_path = [&](const std::string& id, uint32_t lba) {
        const std::string ident = id.empty() ? std::string(1, '\0') : id;
        for (int m = 0; m < 2; ++m) {
            std::vector<uint8_t>& t = m ? path_m : path_l;
            t.push_back(uint8_t(ident.size()));
            t.push_back(0);
            for (int i = 0; i < 4; ++i) t.push_back(uint8_t(lba >> (m ? 24 - 8 * i : 8 * i)));
            t.push_back(m ? 0 : 1);
            t.push_back(m ? 1 : 0);
            t.insert(t.end(), ident.begin(), ident.end());
            if (ident.size() & 1) t.push_back(0);
        }
    };
    for (const auto& [d, e] : placed) add_path(d, e.lba);
    // Must come before the copies, as a longer table would run into the next sector. Both tables
    // have the same length, so one test serves.
    if (path_l.size() > kSector) return fail("too many directories");
    std::memcpy(&user[size_t(kPathTableL) * kSector], path_l.data(), path_l.size());
    std::memcpy(&user[size_t(kPathTableM) * kSector], path_m.data(), path_m.size());

    uint8_t* pvd = &user[size_t(kPvdLba) * kSector];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    text_field(pvd + 8, 32, "PLAYSTATION");
    text_field(pvd + 40, 32, upper(layout.volume_id));
    both32(pvd + 80, total);
    both16(pvd + 120, 1);
    both16(pvd + 124, 1);
    both16(pvd + 128, kSector);
    both32(pvd + 132, uint32_t(path_l.size()));
    // Each table's position is stored in the byte order of that table.
    for (int i = 0; i < 4; ++i) {
        pvd[140 + i] = uint8_t(kPathTableL >> (8 * i));
        pvd[148 + i] = uint8_t(kPathTableM >> (24 - 8 * i));
    }
    const Entry& root = placed.at("");
    // A one-byte name makes this record exactly 34 bytes, which fills offsets 156 to 189, right up
    // to the next field.
    std::vector<uint8_t> root_rec = directory_record({std::string(1, '\0'), root.lba, root.size, true});
    std::memcpy(pvd + 156, root_rec.data(), root_rec.size());
    text_field(pvd + 190, 128, "");
    text_field(pvd + 318, 128, "QUENVAR");
    text_field(pvd + 446, 128, "QUENVAR MKDISC");
    text_field(pvd + 574, 128, "");
    text_field(pvd + 702, 37, "");
    text_field(pvd + 739, 37, "");
    text_field(pvd + 776, 37, "");
    // Four dates of 16 digits and a zone byte. All-zero digits mean that no date is given; the
    // first date is filled in afterwards.
    for (int t = 0; t < 4; ++t) {
        std::memset(pvd + 813 + 17 * t, '0', 16);
        pvd[813 + 17 * t + 16] = 0;
    }
    std::memcpy(pvd + 813, "2026010100000000", 16);
    pvd[881] = 1;
    std::memcpy(pvd + 1024 + 141, "CD-XA001", 8);  // application-use area marker of XA discs
    submode[kPvdLba] = kSubData | kSubEor;
    // Type 255 ends the list of volume descriptors.
    uint8_t* term = &user[size_t(kPvdLba + 1) * kSector];
    term[0] = 0xFF;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;
    submode[kPvdLba + 1] = kSubData | kSubEor | kSubEof;

    // Records are built again now that file positions are final. Their lengths are as measured
    // before, so ext fills exactly the sectors set aside. The last sector of each extent gets the
    // end marks.
    for (const auto& [d, e] : placed) {
        std::vector<uint8_t> ext = directory_extent(dir_entries(d, placed, file_lba));
        std::memcpy(&user[size_t(e.lba) * kSector], ext.data(), ext.size());
        submode[e.lba + e.size / kSector - 1] |= kSubEor | kSubEof;
    }
    for (const auto& [d, list] : dirs)
        for (const DiscFile* f : list) {
            const uint32_t lba = file_lba.at(d + "/" + upper(f->name));
            if (f->form2) {
                // Form 2 units bypass the user area and bring their own subheader, so submode is
                // not set for them.
                for (uint32_t i = 0; i < file_sectors(*f); ++i) form2_unit[lba + i] = &f->data[i * kForm2UnitBytes];
                continue;
            }
            // An empty file keeps its one zeroed sector; the copy is skipped because an empty
            // vector may have a null data pointer.
            if (!f->data.empty()) std::memcpy(&user[size_t(lba) * kSector], f->data.data(), f->data.size());
            submode[lba + file_sectors(*f) - 1] |= kSubEor | kSubEof;
        }

    raw->assign(size_t(total) * PS1::kRawSectorBytes, 0);
    for (uint32_t i = 0; i < total; ++i) {
        uint8_t* sector = &(*raw)[size_t(i) * PS1::kRawSectorBytes];
        if (form2_unit[i]) {
            // The first 4 bytes of a unit are its subheader and the rest its data.
            PS1::cd_build_mode2_form2(sector, i, form2_unit[i], form2_unit[i] + 4);
            continue;
        }
        const uint8_t sub[4] = {0, 0, submode[i], 0};
        PS1::cd_build_mode2_form1(sector, i, sub, &user[size_t(i) * kSector]);
    }
    return true;
}

// The cue sheet is written last, so a failed track leaves no new sheet naming it. Each track has a
// file of its own, and audio numbers start at 02 because the data track is 01.
bool write_disc(const DiscLayout& layout, const std::string& folder, const std::string& stem, std::string* error) {
    std::vector<uint8_t> raw;
    if (!build_data_track(layout, &raw, error)) return false;
    const fs::path dir(folder);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!write_file(dir / (stem + ".bin"), raw.data(), raw.size(), error)) return false;
    std::string cue = "FILE \"" + stem + ".bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
    for (size_t i = 0; i < layout.audio.size(); ++i) {
        const AudioTrack& a = layout.audio[i];
        char num[8];
        std::snprintf(num, sizeof num, "%02zu", i + 2);
        const std::string name = stem + "_" + num + ".bin";
        // The pregap is stored in the file as silence, so INDEX 01 points past it: 150 sectors
        // give 00:02:00.
        std::vector<uint8_t> pcm(size_t(a.pregap_sectors) * PS1::kRawSectorBytes, 0);
        pcm.insert(pcm.end(), a.pcm.begin(), a.pcm.end());
        // A track has at least one sector, even without samples or pregap, and is filled with
        // silence to a whole one: 2353 bytes become 4704.
        const size_t bytes = std::max<size_t>(pcm.size(), PS1::kRawSectorBytes);
        pcm.resize((bytes + PS1::kRawSectorBytes - 1) / PS1::kRawSectorBytes * PS1::kRawSectorBytes, 0);
        if (!write_file(dir / name, pcm.data(), pcm.size(), error)) return false;
        cue += "FILE \"" + name + "\" BINARY\r\n  TRACK " + num + " AUDIO\r\n";
        if (a.pregap_sectors) cue += "    INDEX 00 00:00:00\r\n";
        cue += "    INDEX 01 " + msf(a.pregap_sectors) + "\r\n";
    }
    return write_file(dir / (stem + ".cue"), reinterpret_cast<const uint8_t*>(cue.data()), cue.size(), error);
}

// Appends to layout->files without clearing it. Top-level files go to the root, and a folder's
// files to a directory of its name; names are checked later, by build_data_track. On failure,
// files already read stay in the layout.
bool layout_from_folder(const std::string& folder, DiscLayout* layout, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (error) *error = "not a folder: " + folder;
        return false;
    }
    auto read_all = [&](const fs::path& p, std::vector<uint8_t>* out) {
        std::ifstream in(p, std::ios::binary);
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            if (error) *error = "cannot read " + p.string();
            return false;
        }
        return true;
    };
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    // The system lists a folder in no set order; sorting makes the order of layout->files
    // repeatable.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) {
        if (fs::is_directory(p, ec)) {
            std::vector<fs::path> inner;
            for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
                // A folder inside a folder is an error rather than skipped, as build_data_track
                // places directories only under the root.
                if (fs::is_directory(it->path())) {
                    if (error) *error = "folders nest one level deep at most: " + it->path().string();
                    return false;
                }
                if (fs::is_regular_file(it->path())) inner.push_back(it->path());
            }
            std::sort(inner.begin(), inner.end());
            for (const fs::path& q : inner) {
                DiscFile f{p.filename().string(), q.filename().string(), {}};
                if (!read_all(q, &f.data)) return false;
                layout->files.push_back(std::move(f));
            }
        } else if (fs::is_regular_file(p, ec)) {
            DiscFile f{"", p.filename().string(), {}};
            if (!read_all(p, &f.data)) return false;
            layout->files.push_back(std::move(f));
        }
    }
    return true;
}

}  // namespace QuenvarV4::mkdisc
