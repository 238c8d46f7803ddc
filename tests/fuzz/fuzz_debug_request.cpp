// Debug server requests: each input is one or more request lines, each run through the server's own
// command runner as a peer's line would be (cut at 8,191 bytes and at the first NUL, a final CR
// dropped), with the reply captured in process instead of sent. Every reply must be exactly one JSON
// value, and no file may appear outside the working folder the commands are confined to.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "debug/server/debug_server.h"
#include "fuzz_support.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"

namespace fs = std::filesystem;

namespace {

// The command a line names, read as the server reads it.
std::string command_name(const char* line) {
    char name[debug_server::kNameMax];
    if (!json_get_str(line, "cmd", name, sizeof name)) std::snprintf(name, sizeof name, "%s", line);
    size_t n = std::strlen(name);
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\r')) name[--n] = '\0';
    return name;
}

// Left out: "quit", whose job is to end the process. Every other command is reachable; the dictionary
// and the seeds name them all.
bool left_out(const std::string& name) { return name == "quit"; }

// "synth_recurse" answers nothing by design (the client sees the connection close); every other
// command answers.
bool silent(const std::string& name) { return name == "synth_recurse"; }

// A strict reader of one JSON text (RFC 8259 grammar; bytes of 0x80 and above are taken as they are).
struct JsonCheck {
    const char* p;
    const char* end;
    int depth = 0;

    void ws() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }
    bool lit(const char* word) {
        const size_t n = std::strlen(word);
        if (static_cast<size_t>(end - p) < n || std::memcmp(p, word, n) != 0) return false;
        p += n;
        return true;
    }
    bool digits() {
        const char* s = p;
        while (p < end && *p >= '0' && *p <= '9') ++p;
        return p > s;
    }
    bool number() {
        if (p < end && *p == '-') ++p;
        if (p < end && *p == '0') ++p;
        else if (!digits()) return false;
        if (p < end && *p == '.') {
            ++p;
            if (!digits()) return false;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        if (p >= end || *p != '"') return false;
        for (++p; p < end; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"') {
                ++p;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (++p >= end) return false;
            if (std::strchr("\"\\/bfnrt", *p) && *p) continue;
            if (*p != 'u' || end - p < 5) return false;
            for (int i = 1; i <= 4; ++i)
                if (!std::isxdigit(static_cast<unsigned char>(p[i]))) return false;
            p += 4;
        }
        return false;
    }
    bool value() {
        ws();
        if (p >= end || ++depth > 512) return false;
        bool ok = false;
        if (*p == '{' || *p == '[') {
            const char close = *p == '{' ? '}' : ']';
            const bool object = *p == '{';
            ++p;
            ws();
            if (p < end && *p == close) {
                ++p;
                ok = true;
            } else {
                for (;;) {
                    if (object) {
                        ws();
                        if (!string()) break;
                        ws();
                        if (p >= end || *p != ':') break;
                        ++p;
                    }
                    if (!value()) break;
                    ws();
                    if (p < end && *p == ',') {
                        ++p;
                        continue;
                    }
                    if (p < end && *p == close) {
                        ++p;
                        ok = true;
                    }
                    break;
                }
            }
        } else if (*p == '"') {
            ok = string();
        } else if (*p == 't' || *p == 'f' || *p == 'n') {
            ok = lit("true") || lit("false") || lit("null");
        } else {
            ok = number();
        }
        --depth;
        return ok;
    }
};

// One JSON value and nothing but whitespace around it.
bool one_json_value(const char* text, size_t len) {
    JsonCheck c{text, text + len};
    if (!c.value()) return false;
    c.ws();
    return c.p == c.end;
}

// The folder the commands write in, three levels below the scratch folder: a path that escapes by
// "..", up to three levels, leaves a file in one of the folders above it, which hold nothing else.
const fs::path& work_dir() {
    static const fs::path dir = fuzz_support::scratch() / "a" / "b" / "c" / "work";
    return dir;
}

void check_confined() {
    fs::path expect = work_dir();
    while (expect != fuzz_support::scratch()) {
        const fs::path above = expect.parent_path();
        for (const fs::directory_entry& e : fs::directory_iterator(above)) {
            if (e.path() != expect) {
                std::fprintf(stderr, "fuzz_debug_request: file written outside the working folder: %s\n", e.path().c_str());
                std::abort();
            }
        }
        expect = above;
    }
}

void empty_work_dir() {
    for (const fs::directory_entry& e : fs::directory_iterator(work_dir())) {
        std::error_code ec;
        fs::remove_all(e.path(), ec);
    }
}

void run_line(const std::string& raw) {
    std::string line = raw.substr(0, std::min(raw.find('\0'), debug_server::kRequestMax - 1));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The I/O thread answers a line naming "ping" itself, without the emulation thread.
    if (line.empty() || line.find("\"ping\"") != std::string::npos) return;
    const std::string name = command_name(line.c_str());
    if (left_out(name)) return;
    size_t len = 0;
    const char* reply = debug_server_run_local(line.c_str(), &len);
    if (!reply) {
        std::fprintf(stderr, "fuzz_debug_request: the server refused an in-process request\n");
        std::abort();
    }
    if (len == 0 && silent(name)) return;
    if (!one_json_value(reply, len)) {
        std::fprintf(stderr, "fuzz_debug_request: reply is not one JSON value\nrequest: %s\nreply (%zu bytes): %.4000s\n", line.c_str(),
                     len, reply);
        std::abort();
    }
}

// The commands write relative to the working directory, so the target works in its own folder; the
// fuzzer's own paths (corpus folders, artifacts, dictionary), read after this, are made absolute first.
void absolute_paths(int* argc, char*** argv) {
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    static const char* const kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-features_dir=", "-stop_file="};
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (i > 0 && !a.empty() && a[0] != '-') {
            a = fs::absolute(a).string();
        } else {
            for (const char* flag : kPathFlags) {
                const size_t n = std::strlen(flag);
                if (a.compare(0, n, flag) != 0 || a.size() == n) continue;
                // An artifact prefix ending in '/' names a folder: the slash stays.
                std::string path = fs::absolute(a.substr(n)).string();
                if (a.back() == '/' && path.back() != '/') path += '/';
                a = flag + path;
            }
        }
        args.push_back(a);
    }
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argv = pointers.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    absolute_paths(argc, argv);
    fs::create_directories(work_dir());
    if (::chdir(work_dir().c_str()) != 0) std::abort();
    // The machine of the debug tests: a reset CPU bound to the server, the GPU on the software
    // backend, and the server started (its listener stays idle here).
    static CPUState cpu{};
    psx_cpu_state_reset(&cpu);
    debug_server_set_cpu(&cpu);
    gpu_init();
    gr_set_backend(GR_KIND_SOFTWARE);
    for (int i = 0; i < 50; ++i) {
        debug_server_init(20000 + (::getpid() * 13 + i * 131) % 30000);
        int listening = 0;
        debug_server_get_status(&listening, nullptr, nullptr);
        if (listening) break;
    }
    // The I/O thread must be joined before the process ends, as the tests' fixture does.
    std::atexit(debug_server_shutdown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at <= text.size()) {
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos) lf = text.size();
        run_line(text.substr(at, lf - at));
        at = lf + 1;
    }
    check_confined();
    empty_work_dir();
    return 0;
}
