/*
 * Scans the vote map in ascending key order with a strict comparison, so the lowest index keeps a
 * tied top count; example: votes {2:3, 5:3} with global 5 give 5, with global 7 give 2.
 */
#include "key_vote.h"

namespace Tonalprobe {

int decideKey(const KeyVotes& votes, int globalKey) {
    if (votes.empty())
        return globalKey;
    int best = votes.begin()->first;
    std::int64_t top = votes.begin()->second;
    for (const auto& [key, count] : votes)
        if (count > top) {
            best = key;
            top = count;
        }
    const auto global = votes.find(globalKey);
    if (global != votes.end() && global->second == top)
        return globalKey;
    return best;
}

} // namespace Tonalprobe
