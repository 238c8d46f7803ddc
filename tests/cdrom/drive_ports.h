// The drive's four ports as a program drives them: the index register picks the bank, then the
// register of that bank is read or written; a command is its parameters, then its byte.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "cdrom/cdrom.h"

namespace cdrom_test {

inline void port_write(uint32_t reg, uint32_t index, uint8_t v) {
    cdrom_write(0x1F801800u, index);
    cdrom_write(0x1F801800u + reg, v);
}

inline uint8_t port_read(uint32_t reg, uint32_t index) {
    cdrom_write(0x1F801800u, index);
    return uint8_t(cdrom_read(0x1F801800u + reg));
}

inline void port_command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
    for (uint8_t p : params) port_write(2, 0, p);
    port_write(1, 0, cmd);
}

}  // namespace cdrom_test
