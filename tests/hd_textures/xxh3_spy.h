// Test programs that link xxh3_spy.cpp count every XXH3 hash the program starts.
#pragma once

#include <atomic>

namespace xxh3_spy {

extern std::atomic<int> resets;

}  // namespace xxh3_spy
