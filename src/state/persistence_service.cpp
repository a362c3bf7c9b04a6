/*
 * Implements each typed setting as a load/save pair on the shared SettingsStore. Every load goes
 * through a typed read (real, bool, int or text) that first picks the present key, with a legacy
 * key as fallback, and then rejects any value that does not read as that type, so the caller's
 * default is used instead. Enumerations are stored by value name and the accent by its label.
 * Every save writes straight to the store, whose result reports whether the file could be written.
 */
#include "state/persistence_service.h"

#include "utils/service_registry.h"
#include "state/settings_store.h"

#include <cmath>

using namespace Sonavell;

namespace {
const QString miniX = QStringLiteral("mini_x");
const QString miniY = QStringLiteral("mini_y");

// Values that come back as text must be parsed here rather than converted by QVariant, so the
// reads can trim them and reject what does not parse.
bool isTextual(const QVariant& v) {
    const int t = v.metaType().id();
    return t == QMetaType::QString || t == QMetaType::QByteArray;
}
} // namespace

// With no store passed, the registry's SettingsStore is used, so every default-built service
// shares the same one.
PersistenceService::PersistenceService(SettingsStore* store)
    : _store(store ? store : ServiceRegistry::get<SettingsStore>()) {}

// An empty result means neither key is present; an empty legacyKey is never looked up.
QString PersistenceService::_presentKey(const QString& key, const QString& legacyKey) const {
    if (_store->contains(key))
        return key;
    if (!legacyKey.isEmpty() && _store->contains(legacyKey))
        return legacyKey;
    return {};
}

std::optional<double> PersistenceService::readReal(const QString& key, const QString& legacyKey) const {
    const QString k = _presentKey(key, legacyKey);
    if (k.isEmpty())
        return std::nullopt;
    const QVariant v = _store->value(k);
    bool ok = false;
    double d = 0;
    // Text is trimmed before parsing, so " 0.75 " reads as 0.75 and "loud" reads as absent.
    if (isTextual(v))
        d = v.toString().trimmed().toDouble(&ok);
    else if (v.metaType().id() != QMetaType::Bool && v.canConvert<double>())
        d = v.toDouble(&ok);
    // A NaN or infinite result is treated as absent, so a value such as "inf" falls back to the
    // key's default.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<bool> PersistenceService::readBool(const QString& key, const QString& legacyKey) const {
    const QString k = _presentKey(key, legacyKey);
    if (k.isEmpty())
        return std::nullopt;
    const QVariant v = _store->value(k);
    // Only a real bool or the exact texts "true" and "false" count; "1", "yes" or "True" give
    // nullopt.
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (isTextual(v)) {
        const QString s = v.toString();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<int> PersistenceService::readInt(const QString& key) const {
    if (!_store->contains(key))
        return std::nullopt;
    const QVariant v = _store->value(key);
    bool ok = false;
    int i = 0;
    // The text must parse as a whole integer, so "44100.0" gives nullopt and the caller falls back
    // to its default.
    if (isTextual(v))
        i = v.toString().trimmed().toInt(&ok);
    else if (v.metaType().id() == QMetaType::Int || v.metaType().id() == QMetaType::LongLong)
        i = v.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return i;
}

std::optional<QString> PersistenceService::readText(const QString& key) const {
    if (!_store->contains(key))
        return std::nullopt;
    const QVariant v = _store->value(key);
    // A stored non-text value such as a bool or a number is treated as absent instead of being
    // turned into text.
    if (!isTextual(v))
        return std::nullopt;
    return v.toString();
}

template <class E> E PersistenceService::_readEnum(const QString& key, E fallback) const {
    const auto text = readText(key);
    if (!text)
        return fallback;
    // A missing key and an unknown name both give the fallback, e.g. "all" reads as
    // RepeatMode::all and "shuffle" as the fallback.
    return Enums::fromValueName<E>(*text).value_or(fallback);
}

bool PersistenceService::_write(const QString& key, const QVariant& value) const { return _store->setValue(key, value); }

std::optional<QPointF> PersistenceService::loadMiniPlayerPosition() const {
    const auto x = readReal(miniX);
    const auto y = readReal(miniY);
    // The position counts only when both coordinates are stored and read as finite numbers; one
    // alone gives nullopt.
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}
bool PersistenceService::saveMiniPlayerPosition(QPointF p) const {
    // Both writes happen before the results are combined, so a failed x write does not stop the y
    // write.
    const bool x = _write(miniX, p.x());
    const bool y = _write(miniY, p.y());
    return x && y;
}
double PersistenceService::loadMiniPlayerWidth() const { return readReal(QStringLiteral("miniPlayerWidth")).value_or(320); }

std::optional<QString> PersistenceService::loadLastPath() const { return readText(QStringLiteral("lastPath")); }
bool PersistenceService::saveLastPath(const std::optional<QString>& path) const {
    // Saving nullopt removes the key, so the next loadLastPath gives nullopt again.
    if (!path)
        return _store->remove(QStringLiteral("lastPath"));
    return _write(QStringLiteral("lastPath"), *path);
}
bool PersistenceService::loadPlayerStopped() const { return readBool(QStringLiteral("playerStopped")).value_or(false); }
bool PersistenceService::savePlayerStopped(bool stopped) const {
    // An absent key means "not stopped", so false is stored as a removal.
    if (!stopped)
        return _store->remove(QStringLiteral("playerStopped"));
    return _write(QStringLiteral("playerStopped"), true);
}

// Each macro below defines both the loader (reading with the given default) and the saver for one
// key, so a key's name is spelled only once.
#define REAL_KEY(Name, key, def)                                                                               \
    double PersistenceService::load##Name() const { return readReal(QStringLiteral(key)).value_or(def); }       \
    bool PersistenceService::save##Name(double v) const { return _write(QStringLiteral(key), v); }
#define BOOL_KEY(Name, key, def)                                                                               \
    bool PersistenceService::load##Name() const { return readBool(QStringLiteral(key)).value_or(def); }         \
    bool PersistenceService::save##Name(bool v) const { return _write(QStringLiteral(key), v); }
#define TEXT_KEY(Name, key, def)                                                                               \
    QString PersistenceService::load##Name() const {                                                           \
        return readText(QStringLiteral(key)).value_or(QStringLiteral(def));                                    \
    }                                                                                                          \
    bool PersistenceService::save##Name(const QString& v) const { return _write(QStringLiteral(key), v); }
// Enumerations are saved as their value name (RepeatMode::one is stored as "one"), the form
// _readEnum parses back.
#define ENUM_KEY(Name, Type, key, def)                                                                         \
    Type PersistenceService::load##Name() const { return _readEnum<Type>(QStringLiteral(key), def); }          \
    bool PersistenceService::save##Name(Type v) const { return _write(QStringLiteral(key), Enums::valueName(v)); }

// Each line is one setting: method suffix, stored key and the default used when the key is absent
// or unreadable.
REAL_KEY(Volume, "volume", 0.5)
BOOL_KEY(CrossfadeEnabled, "crossfadeEnabled", false)
REAL_KEY(CrossfadeDuration, "crossfadeDuration", 3.0)
BOOL_KEY(CrossfeedEnabled, "crossfeedEnabled", false)
ENUM_KEY(RepeatMode, RepeatMode, "repeatMode", RepeatMode::off)

TEXT_KEY(AudioDriver, "audioDriver", "")
TEXT_KEY(AudioDevice, "audioDevice", "auto")
TEXT_KEY(AudioChannels, "audioChannels", "auto")
BOOL_KEY(AudioMediaRole, "audioMediaRole", false)
BOOL_KEY(DiscordPresenceEnabled, "discordPresenceEnabled", true)

BOOL_KEY(DynamicAccent, "dynamicAccent", false)
ENUM_KEY(SpectrumType, SpectrumType, "spectrumType", SpectrumType::filledWave)
ENUM_KEY(ContentVisualizerMode, ContentVisualizerMode, "contentVisualizerMode", ContentVisualizerMode::analyzersArtwork)
ENUM_KEY(ContentSpectrumType, SpectrumType, "contentSpectrumType", SpectrumType::bars)
ENUM_KEY(ContentVuMeter, ContentVuMeterMode, "contentVuMeterMode", ContentVuMeterMode::themed)
BOOL_KEY(ContentAnalyzerDaw, "contentAnalyzerDaw", false)
BOOL_KEY(ContentVuMeterWide, "contentVuMeterWide", false)

BOOL_KEY(LibraryVisible, "libraryVisible", true)
REAL_KEY(LibraryDockedHeight, "libraryDockedHeight", 300)
REAL_KEY(LibraryPanelWidth, "libraryPanelWidth", 180)
BOOL_KEY(WaveformVisible, "waveformVisible", false)
REAL_KEY(WaveformHeight, "waveformHeight", 60)
REAL_KEY(InfoBarHeight, "infoBarHeight", 130)
BOOL_KEY(StereoMeterDawMode, "stereoMeterDawMode", false)

#undef REAL_KEY
#undef BOOL_KEY
#undef TEXT_KEY
#undef ENUM_KEY

int PersistenceService::loadAudioSampleRate() const { return readInt(QStringLiteral("audioSampleRate")).value_or(0); }
bool PersistenceService::saveAudioSampleRate(int hz) const { return _write(QStringLiteral("audioSampleRate"), hz); }
int PersistenceService::loadStereoMeterSizeIndex() const {
    return readInt(QStringLiteral("stereoMeterSizeIndex")).value_or(1);
}
bool PersistenceService::saveStereoMeterSizeIndex(int index) const {
    return _write(QStringLiteral("stereoMeterSizeIndex"), index);
}

// The accent is stored by its display label, e.g. "Bright Teal"; a missing or unknown label falls
// back to white.
AccentColors PersistenceService::loadAccentColor() const {
    const auto text = readText(QStringLiteral("accentColor"));
    if (!text)
        return AccentColors::white;
    return Enums::accentFromLabel(*text).value_or(AccentColors::white);
}
bool PersistenceService::saveAccentColor(AccentColors accent) const {
    return _write(QStringLiteral("accentColor"), Enums::accentLabel(accent));
}

// The legacy keys are never written: the new key, once written, wins.
bool PersistenceService::loadQueueVisible() const {
    // "sidebarVisible" is read only while "queueVisible" is absent; the first save of queueVisible
    // makes the legacy value irrelevant.
    return readBool(QStringLiteral("queueVisible"), QStringLiteral("sidebarVisible")).value_or(true);
}
bool PersistenceService::saveQueueVisible(bool v) const { return _write(QStringLiteral("queueVisible"), v); }
double PersistenceService::loadQueuePanelWidth() const {
    // A stored "sidebarWidth" stands in for the width until "queuePanelWidth" is written; with
    // neither present the width is 280.
    return readReal(QStringLiteral("queuePanelWidth"), QStringLiteral("sidebarWidth")).value_or(280);
}
bool PersistenceService::saveQueuePanelWidth(double v) const { return _write(QStringLiteral("queuePanelWidth"), v); }
bool PersistenceService::loadPlaylistPanelVisible() const {
    // The older "libraryPanelVisible" key is the fallback here, not the library-visible setting,
    // which uses "libraryVisible".
    return readBool(QStringLiteral("playlistPanelVisible"), QStringLiteral("libraryPanelVisible")).value_or(true);
}
bool PersistenceService::savePlaylistPanelVisible(bool v) const {
    return _write(QStringLiteral("playlistPanelVisible"), v);
}
