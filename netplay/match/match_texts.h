// The player-facing sentences of netplay: why a match ended and why one could not start.
#pragma once

#include <cstddef>

extern "C" {

// The sentence for an exit reason key; null for a null or unknown key.
const char* netplay_exit_reason_text(const char* key);
void netplay_start_failure_text(int code, int have_core, const char* bind, const char* peer, int stage, int sys_error,
                                const char* sys_message, char* out, size_t size);
// 1 address in use, 2 not permitted, 3 address not available, 0 anything else (any platform's numbers).
int bind_error_kind(int sys_error);

}  // extern "C"
