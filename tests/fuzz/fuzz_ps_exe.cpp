// PS-X EXE images: header checks, the text copy, the analysis guard and the declared text bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ps_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> buffer(data, data + size);
    std::string error;
    auto exe = Quenvar::PS1ExeParser::parse_buffer(buffer, error);
    if (!exe) return 0;
    (void)exe->validate(error);
    (void)Quenvar::decode_analysis_guard_bytes(exe->header, exe->header.text_size);
    if (size >= 4) {
        uint32_t bound;
        __builtin_memcpy(&bound, data + size - 4, 4);
        (void)Quenvar::apply_static_analysis_bound(*exe, bound, error);
    }
    return 0;
}
