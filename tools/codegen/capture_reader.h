// Reads the overlay capture document ("overlay_captures.json"): an array of windows of guest RAM
// with their executed and entry addresses. Every window is validated whole before it is used.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace QuenvarV4::codegen {

struct CaptureWindow {
    uint32_t load_addr = 0;  // kseg0
    uint32_t guard_bytes = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> executed, entries;
    std::vector<uint32_t> segment_entries[3];  // kuseg, kseg0, kseg1 forms
};

// False with a one-line reason when the text is not a valid capture document.
bool parse_capture_document(const std::string& text, std::vector<CaptureWindow>& out, std::string& err);

}  // namespace QuenvarV4::codegen
