// Shared between the render-transaction files: the device guards' classification.
#pragma once

#include <cstdint>

#include "core/bus/io_decode.h"

namespace glr {

// The device registers a pass may not read (physical address).
bool txn_read_refused(uint32_t physical);
// Applies or classifies one guest store of a pass: -1 handled, else the dropped-store class 0..5.
int txn_store(const RenderPassStoreTarget* target, uint32_t address, uint32_t value, uint32_t width);

}  // namespace glr
