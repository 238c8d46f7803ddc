/*
 * Turns exit keys and start errors into sentences for the player. Exit reasons come from a fixed
 * table. Start failures are composed from the error code, the stage reached, the addresses and the
 * system's error, with bind_error_kind sorting the socket errors that get their own advice.
 */
#include "netplay/match/match_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Reason {
    const char* key;
    const char* sentence;
};

// The soft exit takes the presence of a sentence as the sign of a failure, so a key added here
// also changes the process status for that exit from 0 to 1.
const Reason k_reasons[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

bool printable_ascii(const char* s) {
    // The casts matter where char is signed: bytes from 0x80 up would otherwise compare as
    // negative.
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) < 0x20 || static_cast<unsigned char>(*s) > 0x7E) return false;
    return true;
}

}  // namespace

extern "C" {

const char* netplay_exit_reason_text(const char* key) {
    if (!key) return nullptr;
    for (const Reason& r : k_reasons)
        if (std::strcmp(r.key, key) == 0) return r.sentence;
    return nullptr;
}

int bind_error_kind(int e) {
    // Plain numbers instead of errno macros let any build recognise the codes of Linux, macOS and
    // Windows sockets; 98, 48 and 10048 all mean address in use.
    if (e == 13 || e == 10013) return 2;
    if (e == 48 || e == 98 || e == 10048) return 1;
    if (e == 49 || e == 99 || e == 10049) return 3;
    return 0;
}

void netplay_start_failure_text(int code, int have_core, const char* bind, const char* peer, int stage, int sys_error,
                                const char* sys_message, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    const std::string b = bind ? bind : "";
    std::string host, port;
    if (const size_t colon = b.rfind(':'); colon != std::string::npos) {
        host = b.substr(0, std::min<size_t>(colon, 63));
        port = b.substr(colon + 1);
        if (host.empty()) host = "0.0.0.0";
    }
    const char* p = peer ? peer : "";
    char detail[112];
    // A system message is quoted only if it is short, plain ASCII. At 80 characters, with the
    // longest error number, the detail takes 108 characters and still fits its buffer.
    if (sys_message && *sys_message && std::strlen(sys_message) <= 80 && printable_ascii(sys_message))
        std::snprintf(detail, sizeof detail, "(system error %d: %s)", sys_error, sys_message);
    else
        std::snprintf(detail, sizeof detail, "(system error %d)", sys_error);
    const char* h = host.c_str();
    const char* pt = port.c_str();
    // A build without the core gets this sentence whatever the code says.
    if (!have_core) {
        std::snprintf(out, size, "This build has no netplay: it was built without the netplay library.");
    } else if (code == -3) {
        // The stage and the system error matter only for code -3; the other codes ignore them.
        switch (stage) {
        case 1:
            // The precisions bound what is quoted from the bind text: five characters hold the
            // largest port, 65535, and fifteen the longest dotted IPv4 address. Errors of kind 0
            // fall through to the sentence carrying the system's own message.
            if (bind_error_kind(sys_error) == 2)
                std::snprintf(out, size,
                              "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system "
                              "does not allow this port. Choose another port and start again.",
                              pt, h, sys_error);
            else if (bind_error_kind(sys_error) == 1)
                std::snprintf(out, size,
                              "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                              "operating system holds that port. Choose another port and start again.",
                              pt, h, sys_error);
            else if (bind_error_kind(sys_error) == 3)
                std::snprintf(out, size,
                              "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                              "computer's addresses. Check the listen address and start again.",
                              h, sys_error);
            else
                std::snprintf(out, size, "Netplay could not open UDP port %.5s on %.15s %s.", pt, h, detail);
            break;
        case 2:
            std::snprintf(out, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                          b.c_str());
            break;
        case 3: std::snprintf(out, size, "Netplay could not open a network socket %s.", detail); break;
        case 4:
            std::snprintf(out, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.", p);
            break;
        // An unlisted stage still yields a sentence, naming only the bind text.
        default: std::snprintf(out, size, "Netplay could not start its connection on %.60s.", b.c_str()); break;
        }
    } else if (code == -4) {
        std::snprintf(out, size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(out, size, "Netplay could not start (code %d).", code);
    }
}

}  // extern "C"
