/*
 * Plays audio only, over one libmpv handle. The constructor sets options before the handle starts,
 * then _observe turns property reports into cached fields (position, duration, playing, title,
 * path, artist) and the matching AudioPlayer signals. Commands go out as MpvPlayer coroutines, and
 * play, pause and open also update the cached state from their replies. The analysis tap is opened
 * for each file and told of every position and playing change, so the visualizer feeds follow
 * playback. fileOptions and filterChain turn a media description and the effect settings into
 * libmpv's option text and filter text.
 */
#include "player/mpv_audio_player.h"

#include "player/analysis_tap.h"
#include "player/media_role.h"

#include <QDebug>
#include <QUrl>

#include <cmath>

namespace {

// Converts libmpv's seconds to microseconds, rounded to the nearest: 0.25 s gives 250000. An
// invalid value, which means unavailable, reads as 0.
qint64 secondsToUs(const QVariant& v) { return v.isValid() ? qint64(std::llround(v.toDouble() * 1e6)) : 0; }

bool isLocal(const QString& uri) {
    return !uri.contains(QStringLiteral("://")) || uri.startsWith(QStringLiteral("file://"));
}

// Fixed three decimals: 0.9 gives "0.900".
QString three(double v) { return QString::number(v, 'f', 3); }

} // namespace

MpvAudioPlayer::MpvAudioPlayer(const QList<std::pair<QString, QString>>& extraOptions, QObject* parent)
    : AudioPlayer(parent), _mpv(new MpvPlayer(this)), _tap(new AnalysisTap(this)) {
    // No video track and no cover-art display. idle=yes keeps the core running with no file
    // loaded, so a stop or the end of a file does not end it.
    const QList<std::pair<QString, QString>> audioOnly{{QStringLiteral("vid"), QStringLiteral("no")},
                                                       {QStringLiteral("video"), QStringLiteral("no")},
                                                       {QStringLiteral("audio-display"), QStringLiteral("no")},
                                                       {QStringLiteral("idle"), QStringLiteral("yes")}};
    for (const auto& [name, value] : audioOnly)
        _mpv->setOption(name, value);
    // These are set after the audio-only defaults, so a caller's value for the same name is the
    // one that stays.
    for (const auto& [name, value] : extraOptions)
        _mpv->setOption(name, value);
    // A failure is only logged. MpvPlayer then refuses every later command and property set,
    // because the handle was never initialized.
    if (_mpv->initialize() < 0)
        qWarning().noquote() << "MpvAudioPlayer: libmpv did not start";
    // Start paused: opening a file must never start it.
    _mpv->setPropertyNoWait(QStringLiteral("pause"), true);
    _observe();
    connect(_tap, &AnalysisTap::spectrumFrame, this, &AudioPlayer::spectrumFrame);
    connect(_tap, &AnalysisTap::pcmBlock, this, &AudioPlayer::pcmBlock);
    connect(_tap, &AnalysisTap::waveformChanged, this, &AudioPlayer::waveformChanged);
}

MpvAudioPlayer::~MpvAudioPlayer() = default;

void MpvAudioPlayer::_observe() {
    // time-pos is unavailable while no file plays. That report is skipped, so the last position is
    // kept; open resets the position itself.
    _mpv->observe(QStringLiteral("time-pos"), MPV_FORMAT_DOUBLE, [this](const QVariant& v) {
        if (!v.isValid())
            return;
        _position = secondsToUs(v);
        _tap->follow(_position, _playing);
        emit positionChanged(_position);
    });
    _mpv->observe(QStringLiteral("duration"), MPV_FORMAT_DOUBLE, [this](const QVariant& v) {
        // Unlike time-pos, an unavailable duration becomes 0 and is reported. Only a real change
        // is emitted.
        const qint64 d = secondsToUs(v);
        if (d == _duration)
            return;
        _duration = d;
        emit durationChanged(d);
    });
    _mpv->observe(QStringLiteral("pause"), MPV_FORMAT_FLAG, [this](const QVariant& v) {
        // pause and idle-active both feed _updatePlaying. The player counts as playing only when
        // it is neither paused nor idle.
        _paused = v.toBool();
        _updatePlaying();
    });
    _mpv->observe(QStringLiteral("idle-active"), MPV_FORMAT_FLAG, [this](const QVariant& v) {
        _idle = v.toBool();
        _updatePlaying();
    });
    _mpv->observe(QStringLiteral("seekable"), MPV_FORMAT_FLAG, [this](const QVariant& v) {
        if (!v.isValid())
            return;
        _seekable = v.toBool();
        emit seekableChanged(_seekable);
    });
    _mpv->observe(QStringLiteral("paused-for-cache"), MPV_FORMAT_FLAG, [this](const QVariant& v) {
        if (!v.isValid())
            return;
        _buffering = v.toBool();
        emit bufferingChanged(_buffering);
    });
    _mpv->observe(QStringLiteral("ao"), MPV_FORMAT_NODE, [this](const QVariant& v) {
        // The first entry's name is taken as the driver in use. An empty list or a missing name is
        // reported as "auto", the same word that setDriver turns back into an empty value.
        QString driver;
        const QVariantList list = v.toList();
        if (!list.isEmpty())
            driver = list.first().toMap().value(QStringLiteral("name")).toString();
        emit driverChanged(driver.isEmpty() ? QStringLiteral("auto") : driver);
    });
    _mpv->observe(QStringLiteral("audio-device-list"), MPV_FORMAT_NODE, [this](const QVariant& v) {
        QList<AudioOutputDevice> devices;
        for (const QVariant& d : v.toList()) {
            const QVariantMap m = d.toMap();
            devices << AudioOutputDevice{m.value(QStringLiteral("name")).toString(),
                                         m.value(QStringLiteral("description")).toString()};
        }
        emit devicesChanged(devices);
    });
    _mpv->observe(QStringLiteral("audio-device"), MPV_FORMAT_STRING, [this](const QVariant& v) {
        // The report carries only the device name, so the description stays empty.
        if (v.isValid())
            emit deviceChanged(AudioOutputDevice{v.toString(), {}});
    });
    _mpv->observe(QStringLiteral("audio-channels"), MPV_FORMAT_STRING, [this](const QVariant& v) {
        if (v.isValid())
            emit channelsChanged(v.toString());
    });
    _mpv->observe(QStringLiteral("audio-samplerate"), MPV_FORMAT_INT64, [this](const QVariant& v) {
        if (v.isValid())
            emit sampleRateChanged(v.toLongLong());
    });
    _mpv->observe(QStringLiteral("media-title"), MPV_FORMAT_STRING, [this](const QVariant& v) {
        if (v.isValid()) {
            _title = v.toString();
            emit mediaTitleChanged(_title);
        }
    });
    _mpv->observe(QStringLiteral("path"), MPV_FORMAT_STRING, [this](const QVariant& v) {
        // An unset path becomes an empty string, and mediaInfoChanged fires only when the path
        // actually differs.
        const QString path = v.isValid() ? v.toString() : QString();
        if (path != _path) {
            _path = path;
            emit mediaInfoChanged();
        }
    });
    _mpv->observe(QStringLiteral("metadata"), MPV_FORMAT_NODE, [this](const QVariant& v) {
        // Tag names differ in case between formats ("artist", "ARTIST").
        QString artist;
        const QVariantMap tags = v.toMap();
        // The first key that matches without regard to case wins. QVariantMap iterates in key
        // order, so if both "ARTIST" and "artist" are present, "ARTIST" is read.
        for (auto it = tags.cbegin(); it != tags.cend(); ++it)
            if (it.key().compare(QLatin1String("artist"), Qt::CaseInsensitive) == 0) {
                artist = it.value().toString();
                break;
            }
        // A file without an artist tag resets the artist to empty, which also counts as a change.
        if (artist != _artist) {
            _artist = artist;
            emit mediaInfoChanged();
        }
    });
    connect(_mpv, &MpvPlayer::logMessage, this,
            [this](const QString&, const QString&, const QString& text) { emit logLine(text); });
    connect(_mpv, &MpvPlayer::endFile, this, [this](qint64 entryId, int reason, int error) {
        // Only the newest file's end: one that ends while a newer open is
        // on its way was being replaced.
        if (reason == MPV_END_FILE_REASON_EOF && entryId == _mpv->currentEntryId() && !_mpv->loadPending())
            emit completed(true);
        // The end can come before the load's reply names its entry: any entry
        // not older than the newest known load is the file being opened.
        if (reason == MPV_END_FILE_REASON_ERROR && error == MPV_ERROR_AO_INIT_FAILED &&
            entryId >= _mpv->currentEntryId())
            emit outputFailed();
    });
    // Restarting playback, for example after a seek, tells the tap the position again, with its
    // third argument true. This is the only call in this file that passes true.
    connect(_mpv, &MpvPlayer::playbackRestarted, this, [this] { _tap->follow(_position, _playing, true); });
}

void MpvAudioPlayer::_updatePlaying() {
    // Signals and the tap update fire only on a real change in the combined state, so repeated
    // pause or idle reports are absorbed here.
    const bool playing = !_paused && !_idle;
    if (playing == _playing)
        return;
    _playing = playing;
    _tap->follow(_position, _playing);
    emit playingChanged(playing);
}

QString MpvAudioPlayer::fileOptions(const MediaDescription& media) {
    // Example: a header {"Referer", "a,b"} becomes the entry "Referer: a\,b", and the result is
    // "http-header-fields=%13%Referer: a\,b". An empty header list gives an empty string.
    QStringList options;
    QStringList otherHeaders;
    for (const auto& [name, value] : media.httpHeaders) {
        // A CR or LF would end the header line and start another one. A colon in the name would
        // move the split between name and value. Either throws before any option is built.
        if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) ||
            value.contains(QLatin1Char('\n')) || name.contains(QLatin1Char(':')))
            throw SonavellError(QStringLiteral("invalid HTTP header: ") + name);
        // User-Agent, matched without regard to case, goes to its own option instead of the header
        // list.
        if (name.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0) {
            options << QStringLiteral("user-agent=") + MpvPlayer::quoteOptionValue(value);
        } else {
            // The header list is split at commas; a backslash keeps one inside.
            QString entry = name + QStringLiteral(": ") + value;
            // Backslashes are doubled first, so the backslash added before each comma is not
            // doubled as well.
            entry.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char(','), QStringLiteral("\\,"));
            otherHeaders << entry;
        }
    }
    if (!otherHeaders.isEmpty())
        options << QStringLiteral("http-header-fields=") + MpvPlayer::quoteOptionValue(otherHeaders.join(QLatin1Char(',')));
    return options.join(QLatin1Char(','));
}

QString MpvAudioPlayer::filterChain(const AudioEffects& effects) {
    // Custom filters come first, trimmed, with blank ones dropped. Crossfeed is appended last
    // under the label @crossfeed.
    QStringList entries;
    for (const QString& f : effects.customFilters) {
        const QString t = f.trimmed();
        if (!t.isEmpty())
            entries << t;
    }
    if (effects.crossfeed) {
        // Only values that differ from these defaults by more than 1e-9 are written. One custom
        // filter "X" plus crossfeed with only slope set to 0.75 gives
        // "X,@crossfeed:lavfi-crossfeed=slope=0.750". If every value is at its default, the entry
        // has no parameters at all.
        const CrossfeedSettings defaults{0, 0.9, 1.0, 0.5, 0.5, 0.2};
        const CrossfeedSettings& c = *effects.crossfeed;
        QStringList values;
        auto add = [&](const char* name, double v, double d) {
            if (std::abs(v - d) > 1e-9)
                values << QString::fromLatin1(name) + QLatin1Char('=') + three(v);
        };
        add("strength", c.strength, defaults.strength);
        add("range", c.range, defaults.range);
        add("slope", c.slope, defaults.slope);
        add("level_in", c.levelIn, defaults.levelIn);
        add("level_out", c.levelOut, defaults.levelOut);
        // The block size is compared exactly, without the tolerance used for the other values.
        if (c.blockSize != defaults.blockSize)
            values << QStringLiteral("block_size=%1").arg(c.blockSize);
        QString entry = QStringLiteral("@crossfeed:lavfi-crossfeed");
        if (!values.isEmpty())
            entry += QLatin1Char('=') + values.join(QLatin1Char(':'));
        entries << entry;
    }
    return entries.join(QLatin1Char(','));
}

QCoro::Task<> MpvAudioPlayer::open(MediaDescription media) {
    // The options are built first, so an invalid header throws before the position, the tap or the
    // pause state is touched.
    const QString options = fileOptions(media);
    _position = 0;
    _tap->close();
    // Pausing is awaited before the load, so the new file opens paused. The cached flag is also
    // set directly, in case libmpv leaves out the report.
    co_await _mpv->setProperty(QStringLiteral("pause"), true);
    _paused = true;
    _updatePlaying();
    // loadFile finishes only once libmpv has loaded the file. If the file fails to load or is
    // replaced, it throws and the tap stays closed.
    co_await _mpv->loadFile(media.uri, options);
    QString userAgent;
    // If User-Agent is given more than once, the last value reaches the tap.
    for (const auto& [name, value] : media.httpHeaders)
        if (name.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0)
            userAgent = value;
    _tap->open(media.uri, userAgent, isLocal(media.uri));
}

// libmpv may leave out the report of a value that changed back before the
// report went out (a pause right after a resume), so the answer to the
// command updates the state as well.
QCoro::Task<> MpvAudioPlayer::play() {
    co_await _mpv->setProperty(QStringLiteral("pause"), false);
    _paused = false;
    _updatePlaying();
}
QCoro::Task<> MpvAudioPlayer::pause() {
    co_await _mpv->setProperty(QStringLiteral("pause"), true);
    _paused = true;
    _updatePlaying();
}

QCoro::Task<> MpvAudioPlayer::stop() {
    // The tap closes before the stop is sent. No playing state is changed here: the idle-active
    // report that follows the stop clears it.
    _tap->close();
    const QStringList args(QStringLiteral("stop"));
    co_await _mpv->command(args);
}

QCoro::Task<> MpvAudioPlayer::seek(qint64 positionUs, bool exact) {
    QStringList args;
    // Microseconds become seconds with six decimals: 1500000 µs gives "1.500000". exact selects
    // libmpv's "absolute+exact" mode.
    args << QStringLiteral("seek") << QString::number(double(positionUs) / 1e6, 'f', 6)
         << (exact ? QStringLiteral("absolute+exact") : QStringLiteral("absolute"));
    co_await _mpv->command(args);
}

QCoro::Task<> MpvAudioPlayer::setVolume(double volume) {
    // Clamped to 0–100: 120 becomes 100, and -5 becomes 0.
    co_await _mpv->setProperty(QStringLiteral("volume"), std::clamp(volume, 0.0, 100.0));
}

// Values are chosen before the co_await, never inside it: GCC 12 destroys a
// temporary made by a conditional expression within a co_await twice (a
// shared string's count then drops below zero and frees it early).
QCoro::Task<> MpvAudioPlayer::setGapless(bool on) {
    const QString value = on ? QStringLiteral("yes") : QStringLiteral("no");
    co_await _mpv->setProperty(QStringLiteral("gapless-audio"), value);
}

QCoro::Task<> MpvAudioPlayer::setClientName(QString name) {
    co_await _mpv->setProperty(QStringLiteral("audio-client-name"), name);
}

void MpvAudioPlayer::setSpectrumSettings(const SpectrumSettings& settings) { _tap->setSettings(settings); }

void MpvAudioPlayer::setFeedsActive(bool active) { _tap->setActive(active); }
void MpvAudioPlayer::setSpectrumActive(bool active) { _tap->setSpectrumActive(active); }

QCoro::Task<> MpvAudioPlayer::setDriver(QString driver) {
    // "auto" becomes an empty driver, the reverse of how the ao report is turned into "auto".
    if (driver == QLatin1String("auto"))
        driver.clear();
    co_await _mpv->setProperty(QStringLiteral("ao"), driver);
}

QCoro::Task<> MpvAudioPlayer::setDevice(AudioOutputDevice device) {
    co_await _mpv->setProperty(QStringLiteral("audio-device"), device.name);
}

QCoro::Task<> MpvAudioPlayer::setChannels(QString layout) {
    // An empty layout is sent as "auto".
    const QString value = layout.isEmpty() ? QStringLiteral("auto") : layout;
    co_await _mpv->setProperty(QStringLiteral("audio-channels"), value);
}

QCoro::Task<> MpvAudioPlayer::setSampleRate(qint64 hz) {
    co_await _mpv->setProperty(QStringLiteral("audio-samplerate"), hz);
}

QCoro::Task<> MpvAudioPlayer::setMediaRole(bool music) {
    // Changes only the process environment, so it affects outputs opened from now on. The signal
    // reports the value read back from the environment, and the task completes without waiting for
    // anything.
    MediaRole::setMusic(music);
    emit mediaRoleChanged(MediaRole::music());
    co_return;
}

QCoro::Task<> MpvAudioPlayer::setEffects(AudioEffects effects) {
    co_await _mpv->setProperty(QStringLiteral("af"), filterChain(effects));
}

QCoro::Task<> MpvAudioPlayer::setRawProperty(QString name, QVariant value) {
    co_await _mpv->setProperty(std::move(name), std::move(value));
}

QCoro::Task<> MpvAudioPlayer::dispose() {
    // A second call returns at once, without waiting for the first call's teardown to finish.
    if (_disposed)
        co_return;
    _disposed = true;
    _tap->close();
    co_await _mpv->dispose();
}
