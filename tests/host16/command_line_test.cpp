/*
 * Checks how host16 takes the client window handle and the arguments out of a command line.
 */
#include "host16/command_line.h"

#include <gtest/gtest.h>

using namespace host16;

namespace {

// Parsing follows atoi, and the result wraps to 16 bits: 70000 gives 70000-65536=4464, and -12
// gives 0xFFF4.
TEST(CommandLineTest, TheClientHandleIsReadAsAtoiAndKeptInSixteenBits) {
    struct Case {
        const char* text;
        platform::HWND16 expected;
    };
    const Case cases[] = {
        {"  -12", 0xFFF4}, {"1234", 1234}, {"+7x9", 7}, {"", 0},       {"abc", 0},
        {"70000", 4464},   {"\t 42 ", 42}, {"-", 0},    {"65535", 0xFFFF}, {"-32768", 0x8000},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_client_handle(c.text), c.expected) << '"' << c.text << '"';
}

TEST(CommandLineTest, TheArgumentsFollowTheProgramsName) {
    EXPECT_EQ(arguments_of("\"C:\\A B\\TWAPI2HS.EXE\" 12"), "12");
    EXPECT_EQ(arguments_of("TWAPI2HS.EXE   -12"), "  -12");
    EXPECT_EQ(arguments_of("TWAPI2HS.EXE"), "");
}

}  // namespace
