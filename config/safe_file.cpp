#include "config/safe_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace QuenvarV4 {

void remove_stale_temporaries(const std::filesystem::path& link_or_file) {
    std::error_code ec;
    std::filesystem::path path = link_or_file;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(link_or_file, ec))) {
        std::filesystem::path target = std::filesystem::canonical(link_or_file, ec);
        if (!ec) path = target;
    }
    const std::string name = path.filename().string();
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        // "<name>.tmp.<pid>", and "<name>.tmp-<pid>" as older card writers named theirs.
        const size_t digits_at = name.size() + 5;
        if (entry.size() <= digits_at || entry.compare(0, name.size(), name) != 0 ||
            (entry.compare(name.size(), 5, ".tmp.") != 0 && entry.compare(name.size(), 5, ".tmp-") != 0))
            continue;
        const std::string digits = entry.substr(digits_at);
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(digits));
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code fec;
        if (it->is_regular_file(fec)) std::filesystem::remove(it->path(), fec);
    }
}

namespace {

// All of content to fd, then to the disk.
bool write_all_and_sync(int fd, std::string_view content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return ::fsync(fd) == 0;
}

// Makes a rename into the folder of path durable.
void sync_folder_of(const std::filesystem::path& path) {
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

void unlink_keeping_errno(const std::string& file) {
    const int e = errno;
    ::unlink(file.c_str());
    errno = e;
}

// Where a write through path lands: path itself, or the end of its chain of symbolic links, followed
// link by link so that a link to a file not made yet names that file (as an open for writing would
// create it). A chain that loops or runs too long: ELOOP.
bool link_destination(const std::filesystem::path& path, std::filesystem::path& out) {
    constexpr int kMaxLinks = 40;  // the kernel's own limit for one lookup
    std::filesystem::path at = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) {
            out = at;
            return true;
        }
        const std::filesystem::path target = std::filesystem::read_symlink(at, ec);
        if (ec) {
            errno = ec.value();
            return false;
        }
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    errno = ELOOP;
    return false;
}

}  // namespace

bool write_file_replacing(const std::filesystem::path& link_or_file, std::string_view content) {
    // A file reached through a symbolic link is replaced where it lives, so the link keeps pointing at
    // it (as a rewrite in place would), and a link to a file not made yet makes it; a replaced file
    // keeps its permission bits.
    std::filesystem::path path;
    if (!link_destination(link_or_file, path)) return false;
    struct stat old_file;
    const bool replacing = ::stat(path.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode);
    remove_stale_temporaries(path);
    std::string tmp = path.string() + ".tmp." + std::to_string(::getpid());
    // Our own name, made afresh: never opened through a link or a file someone put there. A file
    // of ours left by an earlier run of the same number goes first.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const mode_t mode = replacing ? 0600 : 0644;
    int fd = ::open(tmp.c_str(), flags, mode);
    if (fd < 0 && errno == EEXIST) {
        struct stat left;
        if (::lstat(tmp.c_str(), &left) == 0 && S_ISREG(left.st_mode) && ::unlink(tmp.c_str()) == 0)
            fd = ::open(tmp.c_str(), flags, mode);
        else
            errno = EEXIST;
    }
    if (fd < 0) return false;
    bool ok = !replacing || ::fchmod(fd, old_file.st_mode & 07777) == 0;
    if (ok && !write_all_and_sync(fd, content)) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        unlink_keeping_errno(tmp);
        return false;
    }
    sync_folder_of(path);
    return true;
}

bool write_file_through(const std::filesystem::path& path, const std::filesystem::path& temporary,
                        std::string_view content, SafeWriteStep* failed) {
    auto fail = [&](SafeWriteStep step) {
        if (failed) *failed = step;
        unlink_keeping_errno(temporary.string());
        return false;
    };
    if (failed) *failed = SafeWriteStep::none;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        // Nothing of ours to remove: the name may be a folder or a link someone else made.
        if (failed) *failed = SafeWriteStep::open;
        return false;
    }
    bool ok = write_all_and_sync(fd, content);
    if (!ok) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return fail(SafeWriteStep::write);
    }
    if (::close(fd) != 0) return fail(SafeWriteStep::write);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail(SafeWriteStep::publish);
    sync_folder_of(path);
    return true;
}

size_t utf8_cut_length(const char* text, size_t len, size_t max_bytes) {
    if (len <= max_bytes) return len;
    size_t cut = max_bytes;
    // Back over continuation bytes (10xxxxxx) to the lead byte of the split sequence, at most three.
    size_t backed = 0;
    while (cut > 0 && backed < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
        ++backed;
    }
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) return max_bytes;  // not UTF-8: plain cut
    return cut;
}

}  // namespace QuenvarV4
