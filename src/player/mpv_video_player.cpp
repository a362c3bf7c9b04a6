/*
 * Builds the video-player layer on an MpvPlayer it owns. The constructor sets fixed options and
 * the caller's options, starts libmpv, then registers observers that turn libmpv property changes
 * into the layer's signals: position and duration in milliseconds, playing, paused, subtitle text,
 * tracks and track selection. Playing is derived from "pause" and "idle-active". Every selection
 * or track-list change also switches libmpv's own subtitle drawing on for picture subtitles only.
 * The player commands are thin coroutines over MpvPlayer, so a libmpv failure reaches the caller
 * as PlayerCommandError.
 */
#include "player/mpv_video_player.h"

#include "player/mpv_player.h"

#include <QRegularExpression>
#include <QVariantMap>

namespace {

// libmpv reports "aid"/"sid"/"vid" as a number, "auto" or false ("no").
QString trackIdText(const QVariant& v) {
    // An invalid value means the property is unavailable; it reads as "auto", the same as the
    // members' starting values.
    if (!v.isValid())
        return QStringLiteral("auto");
    // The Bool check must come before toString(), which would otherwise turn a false flag into
    // "false" instead of "no".
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("auto") : QStringLiteral("no");
    return v.toString();
}

// With no match, a stub holding only the id is returned, so "auto", "no" or a not-yet-listed id
// still gives a selection entry.
PlayerTrackInfo findTrack(const QList<PlayerTrackInfo>& list, const QString& id) {
    for (const PlayerTrackInfo& t : list)
        if (t.id == id)
            return t;
    return PlayerTrackInfo{id, std::nullopt, std::nullopt, false};
}

// Command lines are built outside the coroutines: GCC 12 miscompiles braced
// lists of string literals inside a coroutine body.
QStringList cyclePauseArgs() { return {QStringLiteral("cycle"), QStringLiteral("pause")}; }
QStringList seekArgs(qint64 ms) {
    // Milliseconds become seconds with three decimals, for example 1500 becomes "1.500", sought as
    // an absolute position.
    return {QStringLiteral("seek"), QString::number(double(ms) / 1000.0, 'f', 3), QStringLiteral("absolute")};
}
QStringList subAddArgs(const QString& path) { return {QStringLiteral("sub-add"), path, QStringLiteral("select")}; }
QStringList stopArgs() { return {QStringLiteral("stop")}; }

} // namespace

MpvVideoPlayer::MpvVideoPlayer(const QList<QPair<QString, QString>>& options, QObject* parent)
    : VideoPlayer(parent), _mpv(new MpvPlayer(this)) {
    // "idle" keeps the core running with no file loaded, so a later loadFile still works;
    // "keep-open" set to "no" lets a finished file end with EOF instead of holding its last frame.
    _mpv->setOption(QStringLiteral("vo"), QStringLiteral("libmpv"));
    _mpv->setOption(QStringLiteral("idle"), QStringLiteral("yes"));
    _mpv->setOption(QStringLiteral("keep-open"), QStringLiteral("no"));
    // Text cues are drawn by the views from "sub-text"; libmpv draws only
    // picture subtitles (see _updateSubtitleDrawing).
    _mpv->setOption(QStringLiteral("sub-visibility"), QStringLiteral("no"));
    // The caller's options are set after the defaults, so one with the same name replaces the
    // default.
    for (const auto& o : options)
        _mpv->setOption(o.first, o.second);
    // A failed start is only logged; the object is still built and its observers are still
    // registered.
    if (_mpv->initialize() < 0)
        qWarning().noquote() << "MpvVideoPlayer: libmpv did not start";

    _mpv->observe(QStringLiteral("time-pos"), MPV_FORMAT_DOUBLE, [this](const QVariant& v) {
        // Fractional milliseconds are truncated (12.3456 s gives 12345). Invalid values are
        // skipped, so the last position stays.
        if (v.isValid())
            emit positionChanged(qint64(v.toDouble() * 1000.0));
    });
    _mpv->observe(QStringLiteral("duration"), MPV_FORMAT_DOUBLE, [this](const QVariant& v) {
        // An unknown duration is reported as 0.
        emit durationChanged(v.isValid() ? qint64(v.toDouble() * 1000.0) : 0);
    });
    // Playing is a file open and not paused. libmpv's core also idles while
    // it seeks or waits for data, which is no pause: the play button must
    // not turn to "play" for every seek.
    _mpv->observe(QStringLiteral("pause"), MPV_FORMAT_FLAG, [this](const QVariant& v) {
        // An unknown pause state counts as not paused, but pausedChanged is emitted only for known
        // values.
        _paused = v.isValid() && v.toBool();
        _emitPlaying();
        if (v.isValid())
            emit pausedChanged(v.toBool());
    });
    _mpv->observe(QStringLiteral("idle-active"), MPV_FORMAT_FLAG, [this](const QVariant& v) {
        // An unknown idle state counts as idle, so playing stays false until libmpv reports
        // otherwise.
        _idle = !v.isValid() || v.toBool();
        _emitPlaying();
    });
    _mpv->observe(QStringLiteral("sub-text"), MPV_FORMAT_STRING, [this](const QVariant& v) {
        emit subtitleTextChanged(v.isValid() ? v.toString() : QString());
    });
    // Bitmap ids use the same text form as _sid (id 2 becomes "2"), so _updateSubtitleDrawing can
    // look the selection up directly.
    _mpv->observe(QStringLiteral("track-list"), MPV_FORMAT_NODE, [this](const QVariant& v) {
        _tracks = parseTrackList(v);
        _bitmapSubtitleIds.clear();
        for (const QVariant& entry : v.toList()) {
            const QVariantMap m = entry.toMap();
            if (m.value(QStringLiteral("type")).toString() == QLatin1String("sub") &&
                isBitmapSubtitleCodec(m.value(QStringLiteral("codec")).toString()))
                _bitmapSubtitleIds.insert(m.value(QStringLiteral("id")).toString());
        }
        emit tracksChanged(_tracks);
        _emitSelection();
    });
    for (const char* name : {"vid", "aid", "sid"}) {
        const QString n = QString::fromLatin1(name);
        // Each handler captures its own name and uses it to choose which of the three fields the
        // conditional assigns.
        _mpv->observe(n, MPV_FORMAT_NODE, [this, n](const QVariant& v) {
            (n == QLatin1String("vid") ? _vid : n == QLatin1String("aid") ? _aid : _sid) = trackIdText(v);
            _emitSelection();
        });
    }
    // Any file start clears the completed state.
    connect(_mpv, &MpvPlayer::startFile, this, [this] { emit completedChanged(false); });
    connect(_mpv, &MpvPlayer::endFile, this, [this](qint64 entryId, int reason, int) {
        // End events for an older entry, or while a newer load is pending, come from replacing a
        // file and must not report completion or failure.
        if (entryId != _mpv->currentEntryId() || _mpv->loadPending())
            return; // a file being replaced
        if (reason == MPV_END_FILE_REASON_EOF)
            emit completedChanged(true);
        // A file that opened and then could not be played (nothing in it
        // decodes); one that did not even open fails its open instead.
        else if (reason == MPV_END_FILE_REASON_ERROR && entryId == _mpv->lastLoadedEntryId())
            emit failed();
    });
}

MpvVideoPlayer::~MpvVideoPlayer() = default;

// _playing starts empty, so the first call always emits.
void MpvVideoPlayer::_emitPlaying() {
    const bool playing = !_paused && !_idle;
    if (_playing == playing)
        return;
    _playing = playing;
    emit playingChanged(playing);
}

mpv_handle* MpvVideoPlayer::handle() const { return _mpv->handle(); }

QString MpvVideoPlayer::uriToPlayerPath(const QString& uri) {
    if (!uri.startsWith(QLatin1String("file://")))
        return uri;
    QString path = uri.mid(7);
    static const QRegularExpression drive(QStringLiteral("^/+([A-Za-z]:[/\\\\])"));
    const QRegularExpressionMatch m = drive.match(path);
    if (m.hasMatch())
        return path.mid(m.capturedStart(1));
    // "file:///" + "/home/..." gives a doubled slash; keep exactly one.
    while (path.startsWith(QLatin1String("//")))
        path.remove(0, 1);
    // A relative remainder must not be read as a protocol ("x://...").
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QStringLiteral("./"));
    return path;
}

// Entries of any other type are dropped. Title and language stay unset when absent, which is not
// the same as empty.
PlayerTrackList MpvVideoPlayer::parseTrackList(const QVariant& node) {
    PlayerTrackList lists;
    for (const QVariant& entry : node.toList()) {
        const QVariantMap m = entry.toMap();
        PlayerTrackInfo t;
        t.id = m.value(QStringLiteral("id")).toString();
        if (m.contains(QStringLiteral("title")))
            t.title = m.value(QStringLiteral("title")).toString();
        if (m.contains(QStringLiteral("lang")))
            t.language = m.value(QStringLiteral("lang")).toString();
        t.external = m.value(QStringLiteral("external")).toBool();
        t.externalFile = m.value(QStringLiteral("external-filename")).toString();
        const QString type = m.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("video"))
            lists.video.append(t);
        else if (type == QLatin1String("audio"))
            lists.audio.append(t);
        else if (type == QLatin1String("sub"))
            lists.subtitle.append(t);
    }
    return lists;
}

bool MpvVideoPlayer::isBitmapSubtitleCodec(const QString& codec) {
    static const QSet<QString> pictures{QStringLiteral("hdmv_pgs_subtitle"), QStringLiteral("dvd_subtitle"),
                                        QStringLiteral("dvb_subtitle"), QStringLiteral("xsub"),
                                        QStringLiteral("dvb_teletext")};
    // Comparison ignores case.
    return pictures.contains(codec.toLower());
}

void MpvVideoPlayer::_updateSubtitleDrawing() {
    // "auto" and "no" are never in the set, so drawing is off unless a picture subtitle is
    // selected.
    const bool draw = _bitmapSubtitleIds.contains(_sid);
    if (draw == _drawsSubtitles)
        return;
    _drawsSubtitles = draw;
    // sub-visibility starts at "no", matching _drawsSubtitles, so only real changes are written.
    _mpv->setPropertyNoWait(QStringLiteral("sub-visibility"), draw);
}

void MpvVideoPlayer::_emitSelection() {
    // Drawing is updated before the selection signal, so listeners see libmpv already switched.
    _updateSubtitleDrawing();
    emit trackChanged(PlayerTrackSelection{findTrack(_tracks.video, _vid), findTrack(_tracks.audio, _aid),
                                           findTrack(_tracks.subtitle, _sid)});
}

QCoro::Task<> MpvVideoPlayer::setMpvProperty(QString name, QString value) {
    co_await _mpv->setProperty(name, value);
}

QCoro::Task<> MpvVideoPlayer::open(QString uri) {
    // The unpause is sent before the load, so an opened file starts playing even if the previous
    // one was paused.
    _mpv->setPropertyNoWait(QStringLiteral("pause"), false);
    co_await _mpv->loadFile(uriToPlayerPath(uri));
}

QCoro::Task<> MpvVideoPlayer::playOrPause() {
    // "cycle" toggles the current pause state, so the result depends on libmpv's state, not
    // _paused.
    co_await _mpv->command(cyclePauseArgs());
}

QCoro::Task<> MpvVideoPlayer::seek(qint64 positionMs) {
    co_await _mpv->command(seekArgs(positionMs));
}

QCoro::Task<> MpvVideoPlayer::setVolume(double volume) {
    co_await _mpv->setProperty(QStringLiteral("volume"), volume);
}

QCoro::Task<> MpvVideoPlayer::selectAudioTrack(PlayerTrackInfo track) {
    co_await _mpv->setProperty(QStringLiteral("aid"), track.id);
}

QCoro::Task<> MpvVideoPlayer::selectSubtitleTrack(PlayerTrackInfo track) {
    co_await _mpv->setProperty(QStringLiteral("sid"), track.id);
}

QCoro::Task<> MpvVideoPlayer::addSubtitleFile(QString uri) {
    co_await _mpv->command(subAddArgs(uriToPlayerPath(uri)));
}

// The resulting end of the file has a stop reason, so the endFile handler emits neither completion
// nor failure.
QCoro::Task<> MpvVideoPlayer::stop() { co_await _mpv->command(stopArgs()); }
