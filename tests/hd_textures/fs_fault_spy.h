// Test programs that link fs_fault_spy.cpp control the file calls of the dump writer: a temporary
// ".partial-" file can refuse to be created or written (as a read-only folder or a full disk do), hard
// links can be unsupported, the target can appear just before the link, and links can be held.
#pragma once

#include <atomic>
#include <string>

namespace fs_spy {

extern std::atomic<int> create_errno;  // non-zero: creating a ".partial-" file fails so
extern std::atomic<int> write_errno;   // non-zero: writes to a ".partial-" file fail so
extern std::atomic<int> link_errno;    // non-zero: every link fails so
extern std::atomic<bool> target_first;  // link finds its target made by someone else
extern std::atomic<int> links;          // link calls entered

std::string last_link_source();  // the temporary the last link published

void hold_links();               // later links wait at entry
void release_links();            // let waiting and later links run
bool wait_links_entered(int n);  // until n links have entered (false after 10 s)
void reset();

}  // namespace fs_spy
