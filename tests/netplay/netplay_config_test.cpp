// The run's netplay settings: defaults, the PSX_NET_* layer and the title profile's rollback rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/session/parts/netplay_start.h"
#include "netplay/config/netplay_config.h"
#include "netplay/config/title_profiles.h"

namespace {

// Checks how a run's settings are built up in layers: defaults, then environment variables, then
// launch arguments, with a registered title profile able to turn the rollback mode back. Variables
// and the profile registry belong to the whole process, so the fixture clears both before and
// after each test. A variable that a test sets must therefore be in this list, or it would leak
// into later tests. from_env() runs the first two layers on a fresh configuration.
const char* const kVariables[] = {"PSX_NETPLAY",        "PSX_NET_SLOT",       "PSX_NET_SLOTS",
                                  "PSX_NET_INPUT_PLAYER", "PSX_NET_DELAY",    "PSX_NET_PREDICTION",
                                  "PSX_NET_SESSION_ID", "PSX_NET_BIND",       "PSX_NET_PEER",
                                  "PSX_NET_TRANSPORT",  "PSX_NET_FORCE_TURN", "PSX_NET_MODE",
                                  "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES"};

class NetplayConfig : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kVariables) unsetenv(v);
        netplay_profiles_reset_for_test();
    }
    void TearDown() override { SetUp(); }
    static PsxNetplayConfig from_env() {
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        psx_netplay_apply_env(&c);
        return c;
    }
};

TEST_F(NetplayConfig, NoVariablesGiveTheDefaults) {
    PsxNetplayConfig c;
    // Filled with a non-zero pattern first, so that a byte the defaults leave unwritten shows up
    // in the checks below.
    std::memset(&c, 0x5A, sizeof c);
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    // The bytes behind the terminator must be zero as well, since the memcmp below compares whole
    // structures and not just the texts.
    for (size_t i = std::strlen(c.bind); i < sizeof c.bind; ++i) EXPECT_EQ(c.bind[i], 0) << i;
    EXPECT_STREQ(c.peer, "");
    EXPECT_STREQ(c.content_fp, "");
    EXPECT_EQ(c.seat_map[7], 0);
    PsxNetplayConfig e = from_env();
    EXPECT_EQ(std::memcmp(&c, &e, sizeof c), 0);
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

TEST_F(NetplayConfig, EachVariableAsItsParserReadsIt) {
    struct Case {
        const char* variable;
        const char* value;
        // A pointer to member lets one table cover many fields, as long as they are all int32_t.
        int32_t PsxNetplayConfig::*field;
        int32_t expected;
    };
    // Numbers are read as far as they go: "-3x" gives -3 and "abc" gives 0, while an empty
    // PSX_NET_SLOTS keeps the default 2. Mode and transport words must match an accepted spelling,
    // so "Ice" and "Rollback" fall back to 0.
    const Case cases[] = {
        {"PSX_NETPLAY", "0", &PsxNetplayConfig::enabled, 0},
        {"PSX_NETPLAY", "yes", &PsxNetplayConfig::enabled, 1},
        {"PSX_NETPLAY", "", &PsxNetplayConfig::enabled, 0},
        {"PSX_NET_SLOT", "-3x", &PsxNetplayConfig::slot, -3},
        {"PSX_NET_SLOT", "abc", &PsxNetplayConfig::slot, 0},
        {"PSX_NET_SLOTS", "", &PsxNetplayConfig::slots, 2},
        {"PSX_NET_DELAY", "+7", &PsxNetplayConfig::delay, 7},
        {"PSX_NET_TRANSPORT", "ice", &PsxNetplayConfig::transport, 1},
        {"PSX_NET_TRANSPORT", "LAN", &PsxNetplayConfig::transport, 2},
        {"PSX_NET_TRANSPORT", "Ice", &PsxNetplayConfig::transport, 0},
        {"PSX_NET_FORCE_TURN", "0", &PsxNetplayConfig::force_turn, 0},
        {"PSX_NET_FORCE_TURN", "1", &PsxNetplayConfig::force_turn, 1},
        {"PSX_NET_MODE", "rb", &PsxNetplayConfig::mode, 1},
        {"PSX_NET_MODE", "Rollback", &PsxNetplayConfig::mode, 0},
        {"PSX_NET_GUEST_MEMCARD", "x", &PsxNetplayConfig::guest_memcard, 1},
        {"PSX_NET_HOST_SPECTATES", "0", &PsxNetplayConfig::host_spectates, 0},
    };
    for (const Case& c : cases) {
        // Clears the previous row's variable, so each row is seen on its own.
        SetUp();
        setenv(c.variable, c.value, 1);
        EXPECT_EQ(from_env().*c.field, c.expected) << c.variable << "=\"" << c.value << "\"";
    }
}

TEST_F(NetplayConfig, TextsAndTheSessionIdAreCutAsTheirFieldsHold) {
    // The text is cut to 63 characters plus a terminator, not refused.
    setenv("PSX_NET_BIND", std::string(100, 'b').c_str(), 1);
    setenv("PSX_NET_PEER", "peer:1", 1);
    // This is 2^32 + 1, whose low 32 bits are 1.
    setenv("PSX_NET_SESSION_ID", "4294967297", 1);
    const PsxNetplayConfig c = from_env();
    EXPECT_EQ(std::string(c.bind), std::string(63, 'b'));
    EXPECT_STREQ(c.peer, "peer:1");
    EXPECT_EQ(c.session_id, 1u);
}

// A later layer can clear the guest-card choice of an earlier one; the relay choice is never cleared.
TEST_F(NetplayConfig, LayersOverrideInOrder) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.guest_memcard = 1;
    c.force_turn = 1;
    setenv("PSX_NET_GUEST_MEMCARD", "0", 1);
    setenv("PSX_NET_FORCE_TURN", "0", 1);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.guest_memcard, 0);
    EXPECT_EQ(c.force_turn, 1);

    QuenvarV4::NetplayLaunchArgs args;
    args.enabled = true;
    args.slot = 1;
    args.bind = std::string(80, 'x');
    args.session_id = 9;
    // Set before the call below because the environment is read inside it; the launch argument's
    // slot 1 then wins over this 5.
    setenv("PSX_NET_SLOT", "5", 1);
    const PsxNetplayConfig run = QuenvarV4::netplay_config_for_run(args);
    EXPECT_EQ(run.enabled, 1);
    EXPECT_EQ(run.slot, 1);
    // The 80-character argument gets the same cut as a text from the environment.
    EXPECT_EQ(std::strlen(run.bind), 63u);
    EXPECT_EQ(run.session_id, 9u);
}

TEST_F(NetplayConfig, AProfileWithoutRollbackTurnsTheModeBack) {
    // Static because the registry keeps the pointer rather than a copy. The first number, 0, is
    // what denies rollback.
    static const PSXModNetplayProfile kNoRollback{"title", "1.0", 0, 1, 0, 0, nullptr, nullptr, 0,
                                                  nullptr, nullptr, nullptr, nullptr};
    setenv("PSX_NET_MODE", "rb", 1);
    // Without a profile the variable is honoured, which shows that the later 0 comes from the
    // registration.
    EXPECT_EQ(from_env().mode, 1);
    ASSERT_EQ(psx_mod_register_netplay_profile(&kNoRollback), 1);
    EXPECT_EQ(from_env().mode, 0);
}

}  // namespace
