/*
 * Works out the next, previous or after-end step as arithmetic over an entry count and an optional
 * index. next and afterEnd share one forward rule that differs only in whether an entry outside
 * the queue may wrap.
 */
#include "playback/queue_order.h"

using Sonavell::RepeatMode;

namespace QueueOrder {

namespace {
Step forward(int count, std::optional<int> current, RepeatMode repeat, bool wrapFromOutside) {
    if (repeat == RepeatMode::one)
        return Step::replay();
    if (current && *current >= 0 && *current < count - 1)
        return Step::entry(*current + 1);
    // For example, with count 3 under repeat all, current 2 gives entry 0, and a missing current
    // gives entry 0 only through afterEnd.
    if (repeat == RepeatMode::all && count > 0 && (current || wrapFromOutside))
        return Step::entry(0);
    return Step::none();
}
} // namespace

Step next(int count, std::optional<int> current, RepeatMode repeat) {
    return forward(count, current, repeat, false);
}

Step afterEnd(int count, std::optional<int> current, RepeatMode repeat,
              const std::function<bool(int)>& isVideoAt) {
    const Step step = forward(count, current, repeat, true);
    if (step.kind == Step::Kind::entry && isVideoAt && isVideoAt(step.index))
        return Step::none();
    return step;
}

Step previous(int count, std::optional<int> current, RepeatMode repeat) {
    if (current && *current > 0 && *current < count)
        return Step::entry(*current - 1);
    if (repeat == RepeatMode::all && count > 0)
        return Step::entry(count - 1);
    return Step::none();
}

} // namespace QueueOrder
