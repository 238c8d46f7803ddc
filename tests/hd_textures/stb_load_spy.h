// Test programs that link stb_load_spy.cpp see every call of the image decoder: they count calls,
// can hold the decoder at its entry until released, and can make it report a width other than the
// header's (a file whose data disagrees with its header).
#pragma once

#include <atomic>

namespace stb_spy {

extern std::atomic<int> calls;
extern std::atomic<int> width_delta;

void hold();               // later calls wait at entry
void release();            // let waiting and later calls run
bool wait_entered(int n);  // until n calls have entered (false after 10 s)
void reset();

}  // namespace stb_spy
