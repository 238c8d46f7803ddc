// Every weak reference the program leaves undefined is one whose owner is still to be built: a hook
// spelt differently from its definition, or written before its owner and never wired, would
// otherwise be skipped silently by its caller. The list kept beside this test names each with its
// owner; the program's symbol table (nm) must match it exactly.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The undefined weak symbols of the program, without their version suffix ("name@GLIBC_2.2.5").
std::set<std::string> undefined_weak_symbols(const std::string& program, std::string* error) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return *error = "pipe failed", std::set<std::string>{};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    const char* argv[] = {"nm", "-P", program.c_str(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "nm", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(pipefd[0]);
    int status = -1;
    if (rc == 0) waitpid(pid, &status, 0);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) *error = "nm failed on " + program;
    std::set<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, type;
        fields >> name >> type;
        if (type != "w" && type != "v") continue;  // undefined weak function or object
        // Names reserved to the implementation (a leading "__", or "_" and a capital) belong to the C
        // runtime, the toolchain and the sanitizers' runtimes, never to our hooks.
        if (name.size() > 1 && name[0] == '_' && (name[1] == '_' || std::isupper(static_cast<unsigned char>(name[1]))))
            continue;
        names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

// The list: one symbol at the start of each line that is not blank or a comment.
std::set<std::string> listed_symbols(const std::string& path) {
    std::set<std::string> names;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        if (fields >> name && name[0] != '#') names.insert(name);
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += "\n  " + n;
    return s;
}

TEST(ProgramLinks, UndefinedWeakReferencesAreExactlyTheListedOnes) {
    std::string error;
    const std::set<std::string> undefined = undefined_weak_symbols(QUENVAR_PROGRAM_PATH, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(undefined.empty()) << "no weak references at all: the symbol table was not read";
    const std::set<std::string> listed = listed_symbols(QUENVAR_WEAK_LIST);
    ASSERT_FALSE(listed.empty()) << QUENVAR_WEAK_LIST;
    std::vector<std::string> unlisted, defined_now;
    for (const std::string& n : undefined)
        if (!listed.count(n)) unlisted.push_back(n);
    for (const std::string& n : listed)
        if (!undefined.count(n)) defined_now.push_back(n);
    EXPECT_TRUE(unlisted.empty()) << "weak references nothing defines (a misspelt or unwired hook?), not on "
                                  << QUENVAR_WEAK_LIST << ":" << joined(unlisted);
    EXPECT_TRUE(defined_now.empty()) << "listed as unbuilt but now defined; take them off " << QUENVAR_WEAK_LIST
                                     << ":" << joined(defined_now);
}

}  // namespace
