// Files named by a client, over a real loopback socket: the name echoed in a reply is escaped, so the
// reply stays JSON and names the file written (values are taken raw: a backslash is part of the
// name); a file that could not be written is an error, never an "ok". Python's json reads the replies.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../server_client.h"
#include "core/bus/memory.h"
#include "runtime_code/code/tracking.h"

namespace {

namespace fs = std::filesystem;
using server_client::request;

class ClientFiles : public server_client::ServerFixture {
protected:
    // Every name starts with this folder, in the tests' working directory, removed at the end.
    const std::string dir = "client_files_" + std::to_string(getpid());
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST_F(ClientFiles, EchoedNamesAreEscapedAndNameTheFileWritten) {
    struct Case {
        std::string req;
        std::string key;   // the reply member echoing the name
        std::string name;  // the file the command names
        bool written;
    };
    const std::vector<Case> cases = {
        {R"({"cmd":"dump_buffer","id":1,"path":")" + dir + R"(/back\slash.png"})", "path", dir + "/back\\slash.png", true},
        // An unquoted value runs to the closing brace, quote and all.
        {R"({"cmd":"dump_buffer","id":2,"path":)" + dir + R"(/qu"ote.png})", "path", dir + "/qu\"ote.png", true},
        {R"({"cmd":"event_ring_dump","id":3,"path":")" + dir + R"(/ring\1.json"})", "file", dir + "/ring\\1.json", true},
        {R"({"cmd":"dirty_insn_dump_file","id":4,"path":")" + dir + R"(/insn\n.json"})", "file", dir + "/insn\\n.json", true},
        {R"({"cmd":"overlay_fp_dump","id":5,"path":")" + dir + R"(/fp\\.json"})", "file", dir + "/fp\\\\.json", true},
        // The census names its file but has no rows to write.
        {R"({"cmd":"ws_census","id":6,"start":0,"end":1,"out":")" + dir + R"(/cen\sus.csv"})", "path", dir + "/cen\\sus.csv", false},
    };
    std::vector<server_client::JsonCase> checks;
    for (const Case& c : cases) {
        std::string quoted;  // the expected name as a Python literal
        for (char ch : c.name) quoted += ch == '\\' || ch == '"' ? std::string("\\") + ch : std::string(1, ch);
        checks.push_back({c.req, "d['ok'] is True and d['" + c.key + "']==\"" + quoted + "\""});
    }
    // A VRAM row far down wraps as the GPU's rows do, without int overflow.
    checks.push_back({R"({"cmd":"dump_buffer","id":7,"y":2147483647,"path":")" + dir + R"(/rows.png"})", "d['ok'] is True and d['y']==2147483647"});
    server_client::expect_json(checks, "client_files");
    for (const Case& c : cases)
        if (c.written) {
            EXPECT_TRUE(fs::is_regular_file(c.name)) << c.name;
        }
}

TEST_F(ClientFiles, KeyEchoedByTheCycleProfileIsEscaped) {
    server_client::expect_json({{R"({"cmd":"gcp_ring","id":1,"key":"a\"})", R"(d['ok'] is True and d['key']=='a\\')"},
                                {R"({"cmd":"gcp_ring","id":2,"key":x"y})", R"(d['ok'] is True and d['key']=='x"y')"}},
                               "client_key");
}

TEST_F(ClientFiles, FilesThatCannotBeWrittenAreErrors) {
    // A regular file where the folder should be: nothing below it can be created.
    const std::string blocker = dir + "/not_a_folder";
    std::ofstream(blocker) << "x";
    EXPECT_EQ(request(R"({"cmd":"overlay_fp_dump","id":1,"path":")" + blocker + R"(/fp.json"})"),
              "{\"id\":1,\"ok\":false,\"error\":\"overlay_fp file write failed\"}\n");
    // One modified page at 1 MiB: its file cannot be written, so the region list would name nothing.
    const uint32_t page = 0x100;
    dirty_ram_bitmap[page / 32] |= 1u << (page % 32);
    const std::string r = request(R"({"cmd":"overlay_dump","id":2,"lo":"0x100000","dir":")" + blocker + R"("})");
    dirty_ram_bitmap[page / 32] &= ~(1u << (page % 32));
    EXPECT_EQ(r, "{\"id\":2,\"ok\":false,\"error\":\"cannot write overlay region file\"}\n");
}

}  // namespace
