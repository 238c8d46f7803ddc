// One memory-card transaction of the SIO model as a JSON object, appended to the reply being built
// in pieces (one object over several lines), without a separator before it.
#pragma once

#include "sio/sio_diag.h"

namespace debug_server {

void emit_card_txn_json(const SioCardTxn* txn, bool live);

}  // namespace debug_server
