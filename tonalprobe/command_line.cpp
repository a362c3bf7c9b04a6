/*
 * Turns argv into a CommandLine. parseNumber converts numeric arguments, clamping instead of
 * overflowing, and parseCommandLine walks the arguments once, taking the two options with their
 * values and up to two positionals. Validity is decided only after all arguments are read;
 * usageText gives the message shown when that check fails.
 */
#include "command_line.h"

#include <cstring>
#include <limits>

namespace Tonalprobe {

std::int32_t parseNumber(const char* text) {
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate as a negative magnitude so that the 32-bit minimum fits.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Example: "123" steps through 0, -1, -12 and -123, then the sign decides whether it is
        // negated back.
        value = value * 10 - (*p - '0');
        if (value < lowest) {
            value = lowest - 1; // keep it past the range; further digits cannot bring it back
            while (p[1] >= '0' && p[1] <= '9')
                ++p;
        }
    }
    // Example: "2147483648" accumulates exactly to the minimum, which is not below lowest, so the
    // positive branch clamps it to the maximum, while "-2147483648" returns the minimum unchanged.
    if (negative)
        return value < lowest ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(value);
    if (value < -std::int64_t(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(-value);
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    int positionals = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An option given as the last argument has no value, so it falls through as a positional
        // and parses as 0, or is a third positional; either way the line ends invalid.
        const bool hasValue = i + 1 < argc;
        if (hasValue && std::strcmp(arg, "--segments") == 0) {
            line.segmentSeconds = parseNumber(argv[++i]);
        } else if (hasValue && std::strcmp(arg, "--profile") == 0) {
            line.profile = argv[++i];
        } else if (positionals == 0) {
            line.sampleRate = parseNumber(arg);
            ++positionals;
        } else if (positionals == 1) {
            line.channels = parseNumber(arg);
            ++positionals;
        } else {
            return line; // a third positional: invalid
        }
    }
    // Only the sample rate is required; channels keeps its default of 1 when one positional is
    // given, and an absent or zero --segments means a single unbounded segment.
    line.valid = positionals >= 1 && line.sampleRate > 0 && line.channels > 0 && line.segmentSeconds >= 0 &&
                 (line.profile.empty() || line.profile == "edma" || line.profile == "edmm");
    return line;
}

std::string usageText(const char* programName) {
    return std::string("usage: ") + (programName ? programName : "tonalprobe") +
           " <sampleRate> [channels] [--segments <seconds>] [--profile edma|edmm]\n";
}

} // namespace Tonalprobe
