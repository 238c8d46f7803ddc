// Capture of the guest's TTY output: a ring of the raw bytes for the debug server, and whole lines
// echoed to stderr.
#include "core/bus/memory.h"

#include <cstdio>
#include <cstring>

namespace {
uint8_t s_ring[PSX_GUEST_TTY_RING_BYTES];
uint64_t s_guest_tty_total = 0;
char s_line[PSX_GUEST_TTY_LINE_MAX + 1];
uint32_t s_line_len = 0;

// Control bytes (other than tab) would drive the host terminal: they are printed as \xNN. The ring
// keeps the raw bytes.
void flush_line() {
  char out[PSX_GUEST_TTY_LINE_MAX * 4 + 1];
  size_t n = 0;
  for (uint32_t i = 0; i < s_line_len; i++) {
    const uint8_t b = uint8_t(s_line[i]);
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      n += size_t(std::snprintf(out + n, sizeof out - n, "\\x%02X", b));
    } else {
      out[n++] = char(b);
    }
  }
  out[n] = '\0';
  std::fprintf(stderr, "tty: %s\n", out);
  s_line_len = 0;
}
}  // namespace

extern "C" {

void psx_guest_tty_putchar(int ch) {
  const uint8_t b = uint8_t(ch);
  s_ring[s_guest_tty_total % PSX_GUEST_TTY_RING_BYTES] = b;
  s_guest_tty_total++;
  if (s_line_len >= PSX_GUEST_TTY_LINE_MAX || b == '\n') {
    flush_line();
    if (b == '\n') return;
  }
  if (b != '\r') s_line[s_line_len++] = char(b);
}

uint64_t psx_guest_tty_snapshot(uint8_t* buf, uint64_t capacity, uint64_t* total) {
  if (total) *total = s_guest_tty_total;
  uint64_t n = s_guest_tty_total;
  if (capacity < n) n = capacity;
  if (n > PSX_GUEST_TTY_RING_BYTES) n = PSX_GUEST_TTY_RING_BYTES;
  if (buf && n > 0) {
    const uint64_t start = s_guest_tty_total - n;
    for (uint64_t i = 0; i < n; i++) buf[i] = s_ring[(start + i) % PSX_GUEST_TTY_RING_BYTES];
  }
  return n;
}

void psx_guest_tty_reset(void) {
  s_guest_tty_total = 0;
  s_line_len = 0;
}

}  // extern "C"
