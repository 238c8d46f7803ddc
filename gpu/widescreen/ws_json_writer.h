// A bounded JSON text builder for the engine's reports: each formatted piece goes in whole or not
// at all, and the text stays terminated.
#pragma once

#include <cstdio>

struct WsJsonWriter {
    char* buffer;
    int size;
    int len = 0;

    template <class... Args>
    bool add(const char* fmt, Args... args) {
        const int room = size - len;
        const int n = std::snprintf(buffer + len, size_t(room), fmt, args...);
        if (n < 0 || n >= room) {
            buffer[len] = '\0';
            return false;
        }
        len += n;
        return true;
    }
};
