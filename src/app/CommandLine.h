#pragma once
// The game's command line, read strictly: every number whole or finite as it must be, in
// its range, with nothing left over; a wrong option gets one message naming it and its value.
#include <string>
#include <vector>

#include "app/HeadlessRunner.h"

namespace vel {

struct CommandLine {
    HeadlessOptions options;
    bool help = false;
    bool headless = false;
    bool demo = false;
    bool accountsDemo = false;   // --demo-accounts
    bool deathmatchDemo = false; // --demo-deathmatch
    bool noLocalServices = false; // windowed: no room server and backend of its own
    std::string outDir = "out/demo";
};

// The usage text --help prints.
const char* CommandLineUsage();

// False with the one message to print (no "veltrane: " prefix) when an option is unknown,
// has no value or a value it cannot take. args excludes the program name.
[[nodiscard]] bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out,
                                    std::string* error);

} // namespace vel
