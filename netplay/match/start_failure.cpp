#include <cstdio>

#include "netplay/match/match_control.h"
#include "netplay/match/match_texts.h"

namespace {
char s_failure_text[192];
}

const char* netplay_start_failure(int code, const PsxNetplayConfig& cfg) {
    // This build has no netplay core; no set-up stage or system message exists to report.
    netplay_start_failure_text(code, 0, cfg.bind, cfg.peer, 0, 0, nullptr, s_failure_text, sizeof s_failure_text);
    std::fprintf(stderr, "quenvar: netplay start failed (%d) \xE2\x80\x94 %s%s%s%s (slot=%d bind=%s peer=%s)\n", code,
                 s_failure_text, "", "", "", cfg.slot, cfg.bind, cfg.peer);
    std::fflush(stderr);
    return s_failure_text;
}
