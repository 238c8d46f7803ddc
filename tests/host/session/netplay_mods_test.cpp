// What start-up settles for a netplay session's mods: the aspect a title profile's plan is made for,
// and the plan fingerprint the netplay configuration carries to the peers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/session/parts/netplay_start.h"
#include "host/session/parts/mods.h"
#include "mod_system/runtime/mod_runtime.h"
#include "netplay/core/lobby_client.h"

using namespace QuenvarV4;

namespace {

PsxLobbyMatchCaps caps(uint32_t active, uint32_t num, uint32_t den) {
    PsxLobbyMatchCaps c{};
    c.active = active;
    c.aspect_num = num;
    c.aspect_den = den;
    return c;
}

TEST(NetplayMods, TheAgreedMatchsAspectWinsOverTheDisplays) {
    struct Case {
        PsxLobbyMatchCaps caps;
        uint32_t num, den;
        int mode;
    };
    const Case cases[] = {
        {caps(0, 0, 0), 16, 9, 1},    {caps(0, 0, 0), 21, 9, 2},    {caps(0, 0, 0), 7, 3, 2},
        {caps(0, 0, 0), 4, 3, 0},     {caps(0, 0, 0), 16, 10, 0},   {caps(0, 0, 0), 16, 0, 0},
        {caps(1, 16, 9), 4, 3, 1},    {caps(1, 4, 3), 16, 9, 0},    {caps(1, 63, 27), 4, 3, 2},
        {caps(0, 16, 9), 4, 3, 0},    // not agreed: the display decides
        {caps(1, 0, 0), 21, 9, 2},    // an agreed match without an aspect: the display decides
        {caps(1, 0xFFFFFFFFu, 9), 4, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(netplay_aspect_mode(&c.caps, c.num, c.den), c.mode)
            << c.caps.active << " " << c.caps.aspect_num << ":" << c.caps.aspect_den << " display " << c.num << ":" << c.den;
    EXPECT_EQ(netplay_aspect_mode(nullptr, 16, 9), 1);
}

TEST(NetplayMods, ThePlanFingerprintGoesToDirectSessionsAndToThoseWithoutAnAgreedMatch) {
    const std::string fp(64, 'c');
    mod_runtime_set_session_plan_fp(fp);
    const PsxLobbyMatchCaps agreed = caps(1, 16, 9), none = caps(0, 0, 0);
    struct Case {
        bool negotiation, lan;
        const PsxLobbyMatchCaps* caps;
        bool carried;
    };
    for (const Case& c : {Case{true, true, &agreed, true}, Case{true, false, &none, true},
                          Case{true, false, nullptr, true}, Case{true, false, &agreed, false},
                          Case{false, true, &none, false}}) {
        PsxNetplayConfig cfg{};
        std::memset(cfg.content_fp, 'x', sizeof cfg.content_fp);  // what was there before never stays
        netplay_copy_content_fp(cfg, c.negotiation, c.lan, c.caps);
        EXPECT_EQ(std::string(cfg.content_fp), c.carried ? fp : "") << c.negotiation << c.lan;
    }
    // A longer text than the field holds is cut to 64 characters.
    mod_runtime_set_session_plan_fp(std::string(80, 'd'));
    PsxNetplayConfig cfg{};
    netplay_copy_content_fp(cfg, true, true, nullptr);
    EXPECT_EQ(std::string(cfg.content_fp), std::string(64, 'd'));
    mod_runtime_set_session_plan_fp("");
}

}  // namespace
