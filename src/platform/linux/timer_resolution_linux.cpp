#include "platform/timer_resolution.h"

namespace platform {

// Linux timers already have sub-millisecond resolution.
void holdHighResTimer() {}

} // namespace platform
