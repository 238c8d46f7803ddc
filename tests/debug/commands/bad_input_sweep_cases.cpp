// Every command of the table, asked of a headless run of our demo game with bad arguments: none at
// all, text where a number belongs, negative numbers and numbers past every integer type. Whatever a
// handler makes of them (its documented error, a clamp, its default), the reply is one well-formed
// JSON value that starts with the request's id and "ok", the run goes on, and nothing is written
// outside the working folder. File and folder names have their own table (the path rule).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "debug/commands/command_list.h"
#include "demo_server.h"

namespace {

class BadInputSweep : public demo_server::DemoServerFixture {};

#define SWEEP_COMMAND_NAME(name, handler) name,
const char* const kCommands[] = {DEBUG_COMMANDS(SWEEP_COMMAND_NAME)};
#undef SWEEP_COMMAND_NAME

// Every argument key a handler reads, except the file and folder names.
const char* const kKeys[] = {
    "action", "adaptive", "addr", "addr_hi", "addr_lo", "address", "after", "aniso", "arm", "at_frame", "base_x", "before",
    "buttons", "byte_seq", "changed_only", "clear", "clut", "count", "cpu_mode", "culling", "cyc_hi", "cyc_lo", "den",
    "disarm", "down", "dump", "enable", "enabled", "end", "exact", "excl", "extra", "fn", "frame", "frame_hi", "frame_lo",
    "frame_min", "frame_trip", "frames", "from", "geometry", "h", "hi", "horizon", "index", "key", "kind", "kv_intro",
    "layer", "lba", "lba_hi", "lba_lo", "len", "lo", "lt", "m", "max_entries", "mode", "n", "name", "newest", "nth", "num",
    "offset", "on", "only_b7c", "op", "pad_type", "pass", "pc", "pc_hi", "pc_lo", "pcs", "pct", "port",
    "position_fallback", "preserve_projection", "projection_correction", "raw", "recenter", "record_only", "reload",
    "replacements", "reset", "reset_on_load", "route", "rt", "scale", "seq", "seq_hi", "seq_lo", "sequence", "set",
    "since", "skip", "slot", "space", "src", "start", "stk_kb", "strength", "sub", "t", "table", "tag_rects", "tail",
    "tap", "target", "target_hi", "target_lo", "targets", "texture", "thr", "thresh", "threshold", "time", "to",
    "tolerance", "top", "transitions", "val", "validate", "value", "w", "warmup", "wheel", "window", "x", "x0", "x1", "y",
    "y0", "y1"};

// One request: the command with every key set to `value` (raw JSON text), or with none when empty.
std::string request_line(const char* command, int id, const std::string& value) {
    std::string line = "{\"cmd\":\"" + std::string(command) + "\",\"id\":" + std::to_string(id);
    if (!value.empty())
        for (const char* key : kKeys) line += ",\"" + std::string(key) + "\":" + value;
    return line + "}\n";
}

TEST_F(BadInputSweep, EveryCommandAnswersBadArgumentsAndTheRunGoesOn) {
    namespace fs = std::filesystem;
    const std::vector<std::string> values = {"", "\"zz\"", "-1", "-99999999999999999999", "99999999999999999999",
                                             "4294967296", "\"0xFFFFFFFFFFFFFFFFFF\""};
    const long frame_before = demo_server::served_frame();
    // Four host-driving commands report their result in "ok" alone; the I/O thread answers "ping" itself,
    // with id 0.
    const std::set<std::string> ok_alone = {"debug_key", "host_pause", "host_key", "host_mouse"};
    struct Sent {
        std::string command, value;
    };
    std::vector<Sent> sent;
    std::vector<std::string> replies, checks;
    int id = 1;
    for (const char* command : kCommands) {
        const std::string name = command;
        // "quit" ends the run by its definition; "synth_recurse" appends nothing.
        if (name == "quit") continue;
        for (const std::string& value : values) {
            const std::string reply = server_client::request(request_line(command, id, value));
            if (name == "synth_recurse") {
                EXPECT_EQ(reply, "") << value;
            } else {
                sent.push_back({name, value});
                replies.push_back(reply);
                checks.push_back("list(d)[:2]==['id','ok'] and d['id']==" + std::to_string(name == "ping" ? 0 : id) +
                                 " and (d['ok'] is True or isinstance(d.get('error', d.get('err')), str)" +
                                 (ok_alone.count(name) ? std::string(" or d['ok'] is False") : std::string()) + ")");
            }
            ++id;
        }
    }
    const std::string failed = server_client::python_failures(replies, checks, "sweep");
    std::istringstream bad(failed);
    for (size_t i; bad >> i;)
        if (i < sent.size())
            ADD_FAILURE() << sent[i].command << " with every argument " << (sent[i].value.empty() ? "missing" : sent[i].value)
                          << ": " << replies[i].substr(0, 400);
    EXPECT_TRUE(failed.empty()) << failed;

    // The guest still runs and the server still answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GT(demo_server::served_frame(), frame_before);
    // The working folder is the only place the run may have written to.
    std::set<std::string> above;
    for (const fs::directory_entry& e : fs::directory_iterator(suite_dir())) above.insert(e.path().filename().string());
    EXPECT_EQ(above, std::set<std::string>{"work"});
}

}  // namespace
