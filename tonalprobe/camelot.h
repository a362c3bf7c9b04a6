#pragma once

namespace Tonalprobe {

// The Camelot wheel code of a key index (0 = A major ... 23 = A flat minor);
// null for silence and anything out of range.
const char* camelotCode(int key);

} // namespace Tonalprobe
