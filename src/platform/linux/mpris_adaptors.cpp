/*
 * Forwards D-Bus property reads and method calls from the two MPRIS adaptors to the
 * MprisMediaSession they were made with, which keeps all player state and decides what each call
 * does. The adaptors keep nothing but that pointer, so every answer reflects the session at the
 * moment the bus asks.
 */
#include "mpris_adaptors.h"

#include "mpris_media_session.h"

using platform::MediaSessionAction;
using platform::MediaSessionCommandKind;

MprisRootAdaptor::MprisRootAdaptor(MprisMediaSession* session, QObject* parent)
    : QDBusAbstractAdaptor(parent), _session(session) {}

QString MprisRootAdaptor::identity() const {
    return _session->identity();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisMediaSession* session, QObject* parent)
    : QDBusAbstractAdaptor(parent), _session(session) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    return _session->playbackStatus();
}
double MprisPlayerAdaptor::minimumRate() const {
    return _session->minimumRate();
}
double MprisPlayerAdaptor::maximumRate() const {
    return _session->maximumRate();
}
QVariantMap MprisPlayerAdaptor::metadata() const {
    return _session->metadata();
}
// Position is computed by the session at each read, running on with the clock while playing, so it
// is never pushed in PropertiesChanged.
qlonglong MprisPlayerAdaptor::position() const {
    return _session->positionMicros();
}
bool MprisPlayerAdaptor::canGoNext() const {
    return _session->can(MediaSessionAction::next);
}
bool MprisPlayerAdaptor::canGoPrevious() const {
    return _session->can(MediaSessionAction::previous);
}
bool MprisPlayerAdaptor::canPlay() const {
    return _session->can(MediaSessionAction::play);
}
bool MprisPlayerAdaptor::canPause() const {
    return _session->can(MediaSessionAction::pause);
}
bool MprisPlayerAdaptor::canSeek() const {
    return _session->can(MediaSessionAction::seek);
}

void MprisPlayerAdaptor::Next() {
    _session->request(MediaSessionCommandKind::next);
}
void MprisPlayerAdaptor::Previous() {
    _session->request(MediaSessionCommandKind::previous);
}
void MprisPlayerAdaptor::Pause() {
    _session->request(MediaSessionCommandKind::pause);
}
void MprisPlayerAdaptor::PlayPause() {
    _session->request(MediaSessionCommandKind::playPause);
}
void MprisPlayerAdaptor::Stop() {
    _session->request(MediaSessionCommandKind::stop);
}
void MprisPlayerAdaptor::Play() {
    _session->request(MediaSessionCommandKind::play);
}
// Offset is relative and may be negative; the session checks CanSeek and turns a seek past the end
// into Next.
void MprisPlayerAdaptor::Seek(qlonglong Offset) {
    _session->request(MediaSessionCommandKind::seek, Offset);
}
// Absolute positions take their own path because the session must match TrackId against its
// current track first.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    _session->requestSetPosition(TrackId, Position);
}
