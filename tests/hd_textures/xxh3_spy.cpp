/*
 * Counts calls to XXH3_64bits_reset and forwards them, relying on the linker's --wrap option for
 * the __wrap_ and __real_ names.
 */
#include "xxh3_spy.h"

#include <xxhash.h>

namespace xxh3_spy {

std::atomic<int> resets{0};

}  // namespace xxh3_spy

extern "C" XXH_errorcode __real_XXH3_64bits_reset(XXH3_state_t* state);

extern "C" XXH_errorcode __wrap_XXH3_64bits_reset(XXH3_state_t* state) {
    ++xxh3_spy::resets;
    return __real_XXH3_64bits_reset(state);
}
