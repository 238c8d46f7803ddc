/*
 * Checks that the program's version string begins with its expected seven-character name.
 */
#include <gtest/gtest.h>
#include <cstring>

extern "C" const char* psx_program_version();

TEST(Version, NamesTheProgram) { EXPECT_EQ(0, std::strncmp(psx_program_version(), "Quenvar", 7)); }
