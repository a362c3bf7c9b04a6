#pragma once

#include <cstdint>
#include <string>

namespace Tonalprobe {

// Reads a number the way atoi does (leading white space, an optional sign,
// then the leading digits; anything else reads as 0), except that a value
// beyond the 32-bit range is clamped to it instead of being undefined.
std::int32_t parseNumber(const char* text);

struct CommandLine {
    bool valid = false;
    std::int32_t sampleRate = 0;
    std::int32_t channels = 1;
    std::int32_t segmentSeconds = 0;
    std::string profile;
};

// argv[0] is the program name; parsing starts after it.
CommandLine parseCommandLine(int argc, const char* const* argv);

std::string usageText(const char* programName);

} // namespace Tonalprobe
