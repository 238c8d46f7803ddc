// Environment switches of the run-time code, each read once by its caller.
#pragma once

#include <cstdlib>

namespace runtime_code {

// On when set, not empty and not beginning with "0".
inline bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

// Off only when set and beginning with "0" (an empty value leaves it on).
inline bool env_not_zero(const char* name) {
    const char* v = std::getenv(name);
    return !(v && v[0] == '0');
}

// On when the value begins with "1".
inline bool env_one(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1';
}

}  // namespace runtime_code
