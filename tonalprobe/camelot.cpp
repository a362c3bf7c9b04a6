/*
 * Maps a key index to its Camelot code by direct lookup in a fixed 24-entry table ordered like the
 * key enumeration.
 */
#include "camelot.h"

namespace Tonalprobe {

const char* camelotCode(int key) {
    static const char* const codes[24] = {
        "11B", "8A", "6B",  "3A", "1B", "10A", "8B", "5A",  "3B", "12A", "10B", "7A",
        "5B",  "2A", "12B", "9A", "7B", "4A",  "2B", "11A", "9B", "6A",  "4B",  "1A",
    };
    if (key < 0 || key >= 24)
        return nullptr;
    return codes[key];
}

} // namespace Tonalprobe
