/* Guest entry of the C cases: results at 0x80100000, their count at 0x801000FC. */
#include "c_cases.h"

__attribute__((section(".text.start"))) void _start(void) {
    unsigned int* out = (unsigned int*)0x80100000;
    out[63] = c_cases_run(out);
}
