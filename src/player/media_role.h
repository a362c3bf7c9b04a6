#pragma once

#include <QtGlobal>

// Tells the sound server that this program plays music, so that its policy
// (volume profiles, routing, ducking by other streams' roles) treats it so.
// libmpv has no option for it here; the sound server's client library reads
// the role from the process environment each time an output opens, so a
// change applies to every output opened from then on: the next track's, or
// the next video's. Off means no role, as if it had never been set.
namespace MediaRole {

// libpulse's name for one property of the client and its streams (read by
// PulseAudio's and PipeWire's PulseAudio servers alike).
inline constexpr char variable[] = "PULSE_PROP_media.role";

inline bool music() {
    return qgetenv(variable) == "music";
}

inline void setMusic(bool on) {
    if (on == music())
        return;
    if (on)
        qputenv(variable, "music");
    else
        qunsetenv(variable);
}

} // namespace MediaRole
