// The screenshot mailbox: a requester files a file path, the presenter takes it at its next present,
// writes the picture and advances its sequence counter.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum { PRESENT_SHOT_PATH_MAX = 512 };

// Files a request; 0 when the path is empty or too long.
int present_shot_request(const char* path);
// Takes a pending request into path (capacity bytes); 0 when none is pending.
int present_shot_take(char* path, size_t capacity);
// Called by the presenter after serving a request with the writer's result (1 or 0).
void present_shot_done(int ok);
uint32_t present_shot_seq(void);
int present_shot_last_ok(void);

}  // extern "C"
