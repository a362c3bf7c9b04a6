#pragma once

#include <cstdint>
#include <map>

namespace Tonalprobe {

// Segment votes per key index, silence never counted.
using KeyVotes = std::map<int, std::int64_t>;

// The whole-input key wins when nobody voted or when it shares the top count;
// otherwise the most voted key, the lower index on a tie.
int decideKey(const KeyVotes& votes, int globalKey);

} // namespace Tonalprobe
