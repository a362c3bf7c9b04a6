#pragma once

#include "state/enums.h"

#include <QPointF>
#include <QString>

#include <optional>

class SettingsStore;

// The one accessor for the user's settings (window geometry and table layouts
// aside). It holds no state: make one where needed. Reads return the stored
// value, or the key's default when the key is absent or holds something that
// does not read as the key's type (a real that is not a number, a bool that is
// neither true nor false, an unknown enumeration name). Writes go to the store
// at once; they return false only when the store could not write its file.
class PersistenceService {
public:
    explicit PersistenceService(SettingsStore* store = nullptr);

    std::optional<QPointF> loadMiniPlayerPosition() const;
    bool saveMiniPlayerPosition(QPointF position) const;
    double loadMiniPlayerWidth() const;

    std::optional<QString> loadLastPath() const;
    bool saveLastPath(const std::optional<QString>& path) const;
    bool loadPlayerStopped() const;
    bool savePlayerStopped(bool stopped) const;

    double loadVolume() const;
    bool saveVolume(double volume) const;
    bool loadCrossfadeEnabled() const;
    bool saveCrossfadeEnabled(bool enabled) const;
    double loadCrossfadeDuration() const;
    bool saveCrossfadeDuration(double seconds) const;
    bool loadCrossfeedEnabled() const;
    bool saveCrossfeedEnabled(bool enabled) const;
    Sonavell::RepeatMode loadRepeatMode() const;
    bool saveRepeatMode(Sonavell::RepeatMode mode) const;

    QString loadAudioDriver() const;
    bool saveAudioDriver(const QString& driver) const;
    QString loadAudioDevice() const;
    bool saveAudioDevice(const QString& device) const;
    QString loadAudioChannels() const;
    bool saveAudioChannels(const QString& channels) const;
    int loadAudioSampleRate() const;
    bool saveAudioSampleRate(int hz) const;
    bool loadAudioMediaRole() const;
    bool saveAudioMediaRole(bool enabled) const;

    bool loadDiscordPresenceEnabled() const;
    bool saveDiscordPresenceEnabled(bool enabled) const;

    Sonavell::AccentColors loadAccentColor() const;
    bool saveAccentColor(Sonavell::AccentColors accent) const;
    bool loadDynamicAccent() const;
    bool saveDynamicAccent(bool enabled) const;
    Sonavell::SpectrumType loadSpectrumType() const;
    bool saveSpectrumType(Sonavell::SpectrumType type) const;
    Sonavell::ContentVisualizerMode loadContentVisualizerMode() const;
    bool saveContentVisualizerMode(Sonavell::ContentVisualizerMode mode) const;
    Sonavell::SpectrumType loadContentSpectrumType() const;
    bool saveContentSpectrumType(Sonavell::SpectrumType type) const;
    Sonavell::ContentVuMeterMode loadContentVuMeter() const;
    bool saveContentVuMeter(Sonavell::ContentVuMeterMode mode) const;
    bool loadContentAnalyzerDaw() const;
    bool saveContentAnalyzerDaw(bool daw) const;
    bool loadContentVuMeterWide() const;
    bool saveContentVuMeterWide(bool wide) const;

    bool loadQueueVisible() const;
    bool saveQueueVisible(bool visible) const;
    double loadQueuePanelWidth() const;
    bool saveQueuePanelWidth(double width) const;
    bool loadLibraryVisible() const;
    bool saveLibraryVisible(bool visible) const;
    double loadLibraryDockedHeight() const;
    bool saveLibraryDockedHeight(double height) const;
    bool loadPlaylistPanelVisible() const;
    bool savePlaylistPanelVisible(bool visible) const;
    double loadLibraryPanelWidth() const;
    bool saveLibraryPanelWidth(double width) const;
    bool loadWaveformVisible() const;
    bool saveWaveformVisible(bool visible) const;
    double loadWaveformHeight() const;
    bool saveWaveformHeight(double height) const;
    double loadInfoBarHeight() const;
    bool saveInfoBarHeight(double height) const;

    int loadStereoMeterSizeIndex() const;
    bool saveStereoMeterSizeIndex(int index) const;
    bool loadStereoMeterDawMode() const;
    bool saveStereoMeterDawMode(bool daw) const;

    // Typed reads shared with the geometry code. The legacy key is read only
    // while the key itself is absent.
    std::optional<double> readReal(const QString& key, const QString& legacyKey = {}) const;
    std::optional<bool> readBool(const QString& key, const QString& legacyKey = {}) const;
    std::optional<int> readInt(const QString& key) const;
    std::optional<QString> readText(const QString& key) const;

private:
    QString _presentKey(const QString& key, const QString& legacyKey) const;
    template <class E> E _readEnum(const QString& key, E fallback) const;
    bool _write(const QString& key, const QVariant& value) const;

    SettingsStore* _store;
};
