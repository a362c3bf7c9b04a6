#pragma once

#include <cstdio>

namespace Tonalprobe {

// Exit codes of the key tool.
enum ExitCode : int {
    ExitKeyFound = 0,
    ExitUsage = 1,
    ExitTooShort = 2,
    ExitNoKey = 3,
    ExitFailure = 4, // input that is not a number, out of memory, or an error inside the chromagram library
};

// The whole key tool: parses the arguments, reads raw 32-bit float PCM from
// `input` until its end, prints the Camelot code on `output` and returns the
// exit code. `errors` gets the usage text for a bad command line, and one
// line saying what went wrong when the analysis fails (ExitFailure).
int runKeyDetection(int argc, const char* const* argv, std::FILE* input, std::FILE* output,
                    std::FILE* errors);

} // namespace Tonalprobe
