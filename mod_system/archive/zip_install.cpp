// Installing a package from a ZIP archive: the whole archive is checked before anything touches the
// disk, then extracted into a staging folder, validated and published by one rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/checksum.h"
#include "mod_system/archive/deflate_inflate.h"
#include "mod_system/catalog/mod_catalog.h"
#include "mod_system/packages/mod_package.h"
#include "mod_system/packages/mod_values.h"

namespace QuenvarV4 {

namespace fs = std::filesystem;

namespace {

// Bounds the sum of the unpacked sizes that the entries declare, 256 MiB.
constexpr uint64_t kArchiveMaxBytes = 0x10000000;
constexpr uint32_t kMaxEntries = 4096;
// The end record is 22 bytes plus a comment of up to 65535, so it cannot start further back than
// this.
constexpr size_t kEndRecordWindow = 22 + 65535;

// One entry as the central directory describes it. The name already has forward slashes, and a
// directory keeps its closing slash.
struct ZipEntry {
    std::string name;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool directory = false;
};

// Little-endian reads without a bounds check: callers make sure the bytes exist first.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Relative, normalising to elements that stay inside the staging folder, no empty element, and no
// control bytes: a name is also what the player reads in messages and file managers.
bool safe_archive_name(const std::string& name) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
    // otherwise be negative and count as control bytes.
    for (const char c : name)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) return false;
    return name.find("//") == std::string::npos && safe_relative_path(name);
}

// An entry whose stored Unix mode says link, device, pipe or socket would not extract as plain data.
bool special_file_entry(uint32_t external_attributes) {
    // The upper 16 bits carry the Unix mode and the mask keeps its file type. A link with mode
    // 0120777 gives 0120000 and is refused; 0 means no type was recorded and passes, as do regular
    // files and directories.
    const uint32_t type = (external_attributes >> 16) & 0170000;
    return type != 0 && type != 0100000 && type != 0040000;
}

// Finds the end record, walks the central directory and appends one ZipEntry per record, stopping
// at the first bad one. It reads no local header or payload; extract checks those. entries must
// come in empty.
bool read_structure(const std::vector<uint8_t>& a, std::vector<ZipEntry>& entries, std::string& error) {
    const size_t size = a.size();
    if (size < 22) return error = "not a ZIP archive", false;
    size_t end = SIZE_MAX;
    if (u32(&a[size - 22]) == 0x06054b50) {
        end = size - 22;
    } else {
        const size_t lowest = size > kEndRecordWindow ? size - kEndRecordWindow : 0;
        // Searches backwards past an archive comment, so the signature nearest the end wins. The
        // decrement follows the comparison: the first position tried is size - 23 and the last is
        // lowest, leaving room for the 22-byte record at each.
        for (size_t at = size - 22; at-- > lowest;)
            if (u32(&a[at]) == 0x06054b50) {
                end = at;
                break;
            }
    }
    if (end == SIZE_MAX) return error = "ZIP end record is missing", false;
    const uint32_t total = u16(&a[end + 10]);
    const uint64_t dir_size = u32(&a[end + 12]), dir_offset = u32(&a[end + 16]);
    // Both values are 32-bit numbers held in 64 bits, so their sum cannot wrap round and pass the
    // test.
    if (total > kMaxEntries || dir_offset + dir_size > size) return error = "ZIP central directory is invalid", false;
    if (total == 0) return error = "archive root does not contain manifest.toml", false;
    uint64_t at = dir_offset, expanded = 0;
    for (uint32_t i = 0; i < total; ++i) {
        if (at + 46 > size || u32(&a[at]) != 0x02014b50) return error = "ZIP entry record is invalid", false;
        const uint8_t* r = &a[at];
        if (u16(r + 8) & 1) return error = "encrypted ZIP entries are not supported", false;
        ZipEntry e;
        e.method = u16(r + 10);
        if (e.method != 0 && e.method != 8) return error = "ZIP compression method is not supported", false;
        // Lengths of the name, extra field and comment that follow the fixed 46 bytes; together
        // they also give the position of the next record.
        const size_t n = u16(r + 28), m = u16(r + 30), k = u16(r + 32);
        if (at + 46 + n + m + k > size) return error = "ZIP entry name is truncated", false;
        e.crc32 = u32(r + 16);
        e.compressed_size = u32(r + 20);
        e.uncompressed_size = u32(r + 24);
        e.local_header_offset = u32(r + 42);
        e.name.assign(reinterpret_cast<const char*>(r + 46), n);
        // Done before the checks below, so that they and extract see the same separators: "..\x"
        // is judged as "../x".
        for (char& c : e.name)
            if (c == '\\') c = '/';
        e.directory = !e.name.empty() && e.name.back() == '/';
        const std::string bare = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!safe_archive_name(bare) || special_file_entry(u32(r + 38))) return error = "unsafe ZIP path: " + e.name, false;
        expanded += e.uncompressed_size;
        // Checked before anything is unpacked. extract passes each declared size of a compressed
        // entry to inflate_raw, which allocates that much at once, so this also caps a single
        // buffer.
        if (expanded > kArchiveMaxBytes) return error = "expanded archive exceeds the size limit", false;
        entries.push_back(std::move(e));
        at += 46 + n + m + k;
    }
    for (const ZipEntry& e : entries)
        if (!e.directory && e.name == "manifest.toml") return true;
    return error = "archive root does not contain manifest.toml", false;
}

// `path`'s parent, links resolved, is `staging` or lies inside it, and `path` itself is no link.
bool inside_staging(const fs::path& staging, const fs::path& path) {
    std::error_code ec;
    // canonical fails on a path that does not exist, so the parent folders must be created before
    // this call.
    const fs::path parent = fs::canonical(path.parent_path(), ec);
    if (ec) return false;
    auto s = staging.begin(), p = parent.begin();
    // Compared element by element, since a plain text prefix would take "install-12" to be inside
    // "install-1". staging must already be canonical for this to match.
    for (; s != staging.end(); ++s, ++p)
        if (p == parent.end() || *s != *p) return false;
    // A path that does not exist yet is no link, so a new file passes.
    return !fs::is_symlink(fs::symlink_status(path, ec));
}

// Creates or truncates a regular file without following a link in its last element.
bool write_entry(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // O_TRUNC means that a name listed twice ends up with the later entry's bytes; O_NOFOLLOW
    // makes the open fail if the last element is a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        // A write may take fewer bytes than asked, hence the loop; a result of 0 counts as failure
        // so that it cannot spin.
        if (w <= 0) {
            ::close(fd);
            return false;
        }
        done += size_t(w);
    }
    // Some write errors are reported only at close, so its result decides too.
    return ::close(fd) == 0;
}

// Unpacks the entries in directory order, checking size and checksum in memory before a file is
// written. On failure, what was already extracted stays there, and the caller removes the folder.
bool extract(const std::vector<uint8_t>& a, const std::vector<ZipEntry>& entries, const fs::path& staging,
             std::string& error) {
    std::error_code ec;
    // The mods root may itself lie behind a link; inside_staging compares resolved paths, so
    // targets are built on the resolved folder.
    const fs::path real_staging = fs::canonical(staging, ec);
    if (ec) return error = "cannot create staging directory: " + ec.message(), false;
    std::vector<uint8_t> bytes;
    fs::path checked_parent;
    for (const ZipEntry& e : entries) {
        const fs::path target = real_staging / e.name;
        if (e.directory) {
            // Makes the next file create and check its parent again.
            checked_parent.clear();
            fs::create_directories(target, ec);
            if (ec) return error = "cannot create archive directory: " + ec.message(), false;
            // The added "." makes the new directory itself the parent that inside_staging
            // resolves.
            if (!inside_staging(real_staging, target / ".")) return error = "unsafe ZIP path: " + e.name, false;
            continue;
        }
        const uint64_t header = e.local_header_offset;
        if (header + 30 > a.size() || u32(&a[header]) != 0x04034b50) return error = "ZIP local entry is invalid", false;
        // The name and extra lengths come from the local header, whose extra field can differ from
        // the central one. A header at 0 with the 13-byte name "manifest.toml" and no extra field
        // puts the payload at 43.
        const uint64_t start = header + 30 + u16(&a[header + 26]) + u16(&a[header + 28]);
        if (start + e.compressed_size > a.size()) return error = "ZIP entry payload is invalid", false;
        if (e.method == 0) {
            if (e.compressed_size != e.uncompressed_size) return error = "stored ZIP entry has inconsistent size", false;
            bytes.assign(a.begin() + ptrdiff_t(start), a.begin() + ptrdiff_t(start + e.compressed_size));
        } else if (!inflate_raw(&a[0] + start, e.compressed_size, e.uncompressed_size, bytes) ||
                   bytes.size() != e.uncompressed_size) {
            return error = "cannot inflate ZIP entry: " + e.name, false;
        }
        if (crc32_compute(bytes.data(), bytes.size()) != e.crc32) return error = "ZIP entry checksum failed: " + e.name, false;
        // Entries of one folder usually follow each other: its parent is made and checked once.
        if (target.parent_path() != checked_parent) {
            fs::create_directories(target.parent_path(), ec);
            if (ec) return error = "cannot create archive parent directory: " + ec.message(), false;
            if (!inside_staging(real_staging, target)) return error = "cannot extract archive entry: " + e.name, false;
            checked_parent = target.parent_path();
        }
        if (!write_entry(target, bytes)) return error = "cannot extract archive entry: " + e.name, false;
    }
    return true;
}

}  // namespace

// Failures before the staging folder is created go through fail; later ones go through discard,
// which also deletes that folder. The output strings are set on success alone.
bool ModPackageManager::install_archive(const fs::path& path, std::string* id_out, std::string* version_out,
                                        std::string* err) {
    std::string error;
    auto fail = [&](std::string text) {
        if (err) *err = std::move(text);
        return false;
    };
    std::vector<uint8_t> archive;
    if (!read_file(path, archive, &error)) return fail(error);
    std::vector<ZipEntry> entries;
    if (!read_structure(archive, entries, error)) return fail(error);

    std::error_code ec;
    const fs::path staging_root = root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec) return fail("cannot create install staging root: " + ec.message());
    // The name follows from the archive's checksum, so the same archive maps to the same folder.
    // clear_stale_staging finds leftovers by the "install-" prefix, so the two must change
    // together.
    const fs::path staging =
        staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    // symlink_status also notices a link whose target is gone. This uses fail, not discard,
    // because the folder was not made by this call.
    if (fs::exists(fs::symlink_status(staging, ec)))
        return fail("install staging path already exists; remove " + staging.string());
    fs::create_directories(staging, ec);
    if (ec) return fail("cannot create staging directory: " + ec.message());
    auto discard = [&](std::string text) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fail(std::move(text));
    };

    if (!extract(archive, entries, staging, error)) return discard(error);
    archive = {};
    ModPackage package;
    if (!read_manifest(staging / "manifest.toml", package, &error)) {
        // Named as the player knows it: the archive, not the folder it was unpacked into.
        const std::string unpacked = staging.string();
        const std::string archive_name = path.string();
        // The search resumes after the inserted name; otherwise an archive path that contains the
        // staging path would be replaced without end.
        for (size_t at = error.find(unpacked); at != std::string::npos; at = error.find(unpacked, at + archive_name.size()))
            error.replace(at, unpacked.size(), archive_name);
        return discard(error);
    }
    // With developer features off, the call also removes them from package; false means no feature
    // is left.
    if (!developer_features && !strip_developer_features(package))
        return discard("this package contains only developer-channel features, which are not available in this build");
    // The version becomes one folder name. A "/" would add a level, and scan_root, which looks for
    // id/version, would not find the package.
    if (package.version.find('/') != std::string::npos || package.version.find('\0') != std::string::npos)
        return discard("package path does not match manifest id/version");
    const fs::path destination = installed_root() / package.id / package.version;
    if (fs::exists(fs::symlink_status(destination, ec))) return discard("package version is already installed");
    // Only the parent is made, as the rename itself supplies the version folder.
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return discard("cannot create package directory: " + ec.message());
    // Until this step nothing is visible under the final name; after it the staging folder no
    // longer exists. A rename does not copy between file systems, so it fails there.
    fs::rename(staging, destination, ec);
    if (ec) return discard("cannot publish installed package: " + ec.message());

    // The manifest was read in staging: its paths now live under the destination.
    ModPackage published;
    if (read_manifest(destination / "manifest.toml", published, &error)) {
        // The second read brings developer features back, so they are stripped again. The result
        // was already tested on the same manifest above.
        if (!developer_features) strip_developer_features(published);
        package = std::move(published);
    }
    package.directory = destination.string();
    package.origin = ModPackageOrigin::installed;
    // Filled before package is moved into the catalogue, which leaves its strings unspecified.
    if (id_out) *id_out = package.id;
    if (version_out) *version_out = package.version;
    const std::string id = package.id, version = package.version;
    // Takes the place of a bundled package with the same id and version, as in scan, which reads
    // the installed root last.
    catalog[id][version] = std::move(package);
    return true;
}

}  // namespace QuenvarV4
