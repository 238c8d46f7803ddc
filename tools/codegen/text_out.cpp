// The unit buffer's growth. This file is built as C++23 (-std=c++2b, tools/codegen/CMakeLists.txt) for
// std::string::resize_and_overwrite: a unit is tens of megabytes, and resize() would write zeros
// over every byte of the new room before the text overwrites them.
#include "tools/codegen/text_out.h"

#include <sys/mman.h>

namespace QuenvarV4::codegen {

void Out::more(size_t n) {
    const size_t used = size();
    const size_t cap = std::max({buf_.size() * 2, used + n, kFirst});
#if defined(__cpp_lib_string_resize_and_overwrite)
    // The string's length is the room handed out; only the text written so far moves over.
    buf_.resize_and_overwrite(used, [used](char*, size_t) { return used; });
    buf_.reserve(cap);
#else
    buf_.reserve(cap);
#endif
    // A unit's buffer is tens of megabytes, touched once: in large pages the kernel takes a
    // fault per 2 MiB instead of one per 4 KiB (a hint; without it the text is the same).
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(buf_.data()) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(buf_.data()) + buf_.capacity()) & ~(kLarge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#if defined(__cpp_lib_string_resize_and_overwrite)
    buf_.resize_and_overwrite(cap, [](char*, size_t k) { return k; });
#else
    buf_.resize(cap);
#endif
    p_ = buf_.data() + used;
    end_ = buf_.data() + buf_.size();
}

}  // namespace QuenvarV4::codegen
