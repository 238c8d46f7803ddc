// The identity guard of the game's translated code: the units carry the hash of the EXE they were
// translated from; a session that loads another EXE runs it through the interpreter instead.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/session/session.h"

namespace QuenvarV4 {

struct SessionExe {
    std::string name;            // file name (or the disc's BOOT path); empty when there is none
    std::vector<uint8_t> bytes;  // the whole file
};

// The EXE a session loads: the file game.toml names, else the BOOT file of the session's disc.
SessionExe session_exe(const std::filesystem::path& exe_path, const std::string& disc);

// The translated game's EXE as its units record it; false when no game units are linked.
bool translated_game_identity(std::string& name, std::string& sha256_hex);

// The name of the game the program was built for (its window title); empty without game units.
std::string translated_game_title();

std::string sha256_hex_of(const std::vector<uint8_t>& bytes);

// The line that says which EXE the program holds and which it was given.
std::string identity_mismatch_line(const std::string& held_name, const std::string& held_sha,
                                   const std::string& given_name, const std::string& given_sha);

// Session step before the guest starts: sets the game's range for the function trace and arms the text
// guard when the translated code is the session's EXE (under --disc alone it also takes the text
// window from that EXE's header); otherwise prints the identity line and refuses the translated code.
void arm_session_game_code(SessionValues& values, bool have_game_description, const std::string& disc);

}  // namespace QuenvarV4
