/*
 * Tests how PersistenceService reads SettingsStore: defaults, type checks, enum and accent names,
 * legacy keys, and whether writes survive a new store. loadAll turns every load into text keyed by
 * operation, and freshStore holds what a cleared store yields, so each loads row lists only what
 * differs. init gives every case a cleared store, and cases build a new SettingsStore to read back
 * what was written, as after a restart.
 */
#include "state/persistence_service.h"
#include "state/settings_store.h"

#include <QTest>

using namespace Sonavell;

namespace {
// Overloads matched on each load's return type; the template catches enums and accent colours by
// value name. Strings are quoted, so a device "auto" renders as "\"auto\"" and cannot be mistaken
// for an enum name or "absent".
QString text(double v) { return QString::number(v); }
QString text(bool v) { return v ? "true" : "false"; }
QString text(int v) { return QString::number(v); }
QString text(const QString& v) { return '"' + v + '"'; }
template <class E> QString text(E v) { return Enums::valueName(v); }

// Every load, rendered as text, by operation name.
QMap<QString, QString> loadAll(const PersistenceService& p) {
    QMap<QString, QString> m;
    const auto mini = p.loadMiniPlayerPosition();
    // A position renders as "x,y", such as "10,-20"; without one it is "absent".
    m["miniPlayerPosition"] = mini ? QString("%1,%2").arg(mini->x()).arg(mini->y()) : "absent";
    m["miniPlayerWidth"] = text(p.loadMiniPlayerWidth());
    const auto last = p.loadLastPath();
    m["lastPath"] = last ? text(*last) : "absent";
    m["playerStopped"] = text(p.loadPlayerStopped());
    m["volume"] = text(p.loadVolume());
    m["crossfadeEnabled"] = text(p.loadCrossfadeEnabled());
    m["crossfadeDuration"] = text(p.loadCrossfadeDuration());
    m["crossfeedEnabled"] = text(p.loadCrossfeedEnabled());
    m["repeatMode"] = text(p.loadRepeatMode());
    m["audioDriver"] = text(p.loadAudioDriver());
    m["audioDevice"] = text(p.loadAudioDevice());
    m["audioChannels"] = text(p.loadAudioChannels());
    m["audioSampleRate"] = text(p.loadAudioSampleRate());
    m["audioMediaRole"] = text(p.loadAudioMediaRole());
    m["discordPresenceEnabled"] = text(p.loadDiscordPresenceEnabled());
    m["accentColor"] = text(p.loadAccentColor());
    m["dynamicAccent"] = text(p.loadDynamicAccent());
    m["spectrumType"] = text(p.loadSpectrumType());
    m["contentVisualizerMode"] = text(p.loadContentVisualizerMode());
    m["contentSpectrumType"] = text(p.loadContentSpectrumType());
    m["contentVuMeter"] = text(p.loadContentVuMeter());
    m["contentAnalyzerDaw"] = text(p.loadContentAnalyzerDaw());
    m["contentVuMeterWide"] = text(p.loadContentVuMeterWide());
    m["queueVisible"] = text(p.loadQueueVisible());
    m["queuePanelWidth"] = text(p.loadQueuePanelWidth());
    m["libraryVisible"] = text(p.loadLibraryVisible());
    m["libraryDockedHeight"] = text(p.loadLibraryDockedHeight());
    m["playlistPanelVisible"] = text(p.loadPlaylistPanelVisible());
    m["libraryPanelWidth"] = text(p.loadLibraryPanelWidth());
    m["waveformVisible"] = text(p.loadWaveformVisible());
    m["waveformHeight"] = text(p.loadWaveformHeight());
    m["infoBarHeight"] = text(p.loadInfoBarHeight());
    m["stereoMeterSizeIndex"] = text(p.loadStereoMeterSizeIndex());
    m["stereoMeterDawMode"] = text(p.loadStereoMeterDawMode());
    return m;
}

// The text loadAll gives for a store with nothing in it, one entry per load.
const QMap<QString, QString> freshStore{
    {"miniPlayerPosition", "absent"}, {"miniPlayerWidth", "320"},   {"lastPath", "absent"},
    {"playerStopped", "false"},       {"volume", "0.5"},            {"crossfadeEnabled", "false"},
    {"crossfadeDuration", "3"},       {"crossfeedEnabled", "false"}, {"repeatMode", "off"},
    {"audioDriver", "\"\""},          {"audioDevice", "\"auto\""},  {"audioChannels", "\"auto\""},
    {"audioSampleRate", "0"},         {"audioMediaRole", "false"},  {"discordPresenceEnabled", "true"},
    {"accentColor", "white"},         {"dynamicAccent", "false"},   {"spectrumType", "filledWave"},
    {"contentVisualizerMode", "analyzersArtwork"}, {"contentSpectrumType", "bars"}, {"contentVuMeter", "themed"},
    {"contentAnalyzerDaw", "false"},  {"contentVuMeterWide", "false"}, {"queueVisible", "true"},
    {"queuePanelWidth", "280"},       {"libraryVisible", "true"},   {"libraryDockedHeight", "300"},
    {"playlistPanelVisible", "true"}, {"libraryPanelWidth", "180"}, {"waveformVisible", "false"},
    {"waveformHeight", "60"},         {"infoBarHeight", "130"},     {"stereoMeterSizeIndex", "1"},
    {"stereoMeterDawMode", "false"},
};
} // namespace

using Changes = QMap<QString, QString>;

class TestPersistence : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsStore> _store;

private slots:
    // A new store is cleared for each case, so no row sees another's values.
    void init() {
        _store = std::make_unique<SettingsStore>();
        _store->clear();
    }

    // Stored contents -> loaded values; only the loads that differ from a
    // fresh store are listed.
    void loads_data() {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<Changes>("expected");
        QTest::newRow("fresh store") << QVariantMap{} << Changes{};
        // The stored key contentVuMeterMode feeds the contentVuMeter load; the stored key and the
        // operation name differ.
        QTest::newRow("typed values") << QVariantMap{{"volume", 0.25}, {"crossfadeEnabled", true},
                                                     {"audioSampleRate", 48000}, {"audioDevice", "pulse/sink"},
                                                     {"repeatMode", "all"}, {"contentVuMeterMode", "daw"}}
                                      << Changes{{"volume", "0.25"}, {"crossfadeEnabled", "true"},
                                                 {"audioSampleRate", "48000"}, {"audioDevice", "\"pulse/sink\""},
                                                 {"repeatMode", "all"}, {"contentVuMeter", "daw"}};
        // sidebarVisible, sidebarWidth and libraryPanelVisible are read for queueVisible,
        // queuePanelWidth and playlistPanelVisible when the new keys are absent.
        QTest::newRow("legacy keys alone") << QVariantMap{{"sidebarVisible", false}, {"sidebarWidth", 350},
                                                          {"libraryPanelVisible", false}}
                                           << Changes{{"queueVisible", "false"}, {"queuePanelWidth", "350"},
                                                      {"playlistPanelVisible", "false"}};
        // The new values win; only the width differs from a fresh store, since the two new flags
        // are true, like the defaults.
        QTest::newRow("new keys win over legacy ones")
            << QVariantMap{{"sidebarVisible", false}, {"queueVisible", true}, {"sidebarWidth", 350},
                           {"queuePanelWidth", 300}, {"libraryPanelVisible", false}, {"playlistPanelVisible", true}}
            << Changes{{"queuePanelWidth", "300"}};
        QTest::newRow("enum names are case-sensitive") << QVariantMap{{"repeatMode", "ALL"}, {"spectrumType", "Bars"}}
                                                       << Changes{};
        QTest::newRow("unknown enum text") << QVariantMap{{"contentVisualizerMode", "everything"}} << Changes{};
        // Accents are stored by display label: "Bright Teal" loads as brightTeal, while the value
        // name brightTeal or an unknown label loads the default, white.
        QTest::newRow("accent by label") << QVariantMap{{"accentColor", "Bright Teal"}}
                                         << Changes{{"accentColor", "brightTeal"}};
        QTest::newRow("accent by value name is unknown") << QVariantMap{{"accentColor", "brightTeal"}} << Changes{};
        QTest::newRow("unknown accent label") << QVariantMap{{"accentColor", "Mauve"}} << Changes{};
        // Each value of the wrong type reads as its default, just as if the key were missing.
        QTest::newRow("wrong types read as defaults")
            << QVariantMap{{"volume", "loud"}, {"queueVisible", "yes"}, {"audioSampleRate", "44100.5"},
                           {"waveformHeight", "nan"}, {"lastPath", QStringList{"a", "b"}}, {"discordPresenceEnabled", 0}}
            << Changes{};
        // A present but unreadable new key gives the default 280, not the legacy 350.
        QTest::newRow("a bad new key does not fall back to the legacy one")
            << QVariantMap{{"queuePanelWidth", "wide"}, {"sidebarWidth", 350}} << Changes{};
        // A position needs both mini_x and mini_y; one alone reads as absent.
        QTest::newRow("one mini coordinate is no position") << QVariantMap{{"mini_x", 10}} << Changes{};
        QTest::newRow("mini position") << QVariantMap{{"mini_x", 10}, {"mini_y", -20}}
                                       << Changes{{"miniPlayerPosition", "10,-20"}};
    }
    void loads() {
        QFETCH(QVariantMap, stored);
        QFETCH(Changes, expected);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            _store->setValue(it.key(), it.value());
        // Reading back from the file checks what survives a restart.
        _store = std::make_unique<SettingsStore>();
        // Expected values are laid over freshStore, so each row only names what it changes.
        QMap<QString, QString> want = freshStore;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            want[it.key()] = it.value();
        QCOMPARE(loadAll(PersistenceService(_store.get())), want);
    }

    void writesRoundTripAcrossRestart() {
        PersistenceService p(_store.get());
        p.saveVolume(0.8);
        p.saveRepeatMode(RepeatMode::one);
        p.saveAccentColor(AccentColors::acidLime);
        // A path with a comma and a space must come back whole.
        p.saveLastPath(QString("/music/a, b.flac"));
        p.savePlayerStopped(true);
        p.saveMiniPlayerPosition(QPointF(12, 34));
        p.saveQueuePanelWidth(300);
        p.saveStereoMeterSizeIndex(2);
        p.saveAudioDriver("alsa");
        _store = std::make_unique<SettingsStore>();
        PersistenceService q(_store.get());
        QCOMPARE(q.loadVolume(), 0.8);
        QCOMPARE(q.loadRepeatMode(), RepeatMode::one);
        QCOMPARE(q.loadAccentColor(), AccentColors::acidLime);
        QCOMPARE(q.loadLastPath(), std::optional<QString>("/music/a, b.flac"));
        QCOMPARE(q.loadPlayerStopped(), true);
        QCOMPARE(q.loadMiniPlayerPosition(), std::optional(QPointF(12, 34)));
        QCOMPARE(q.loadStereoMeterSizeIndex(), 2);
        QCOMPARE(q.loadAudioDriver(), QString("alsa"));
        // The accent is written as its display label, the same form the loads accept.
        QCOMPARE(_store->value("accentColor").toString(), QString("Acid Lime"));
    }

    // Saving nullopt, or false for playerStopped, removes the key instead of storing a value.
    void absentMeansRemoved() {
        PersistenceService p(_store.get());
        p.saveLastPath(QString("/a.mp3"));
        p.savePlayerStopped(true);
        p.saveLastPath(std::nullopt);
        p.savePlayerStopped(false);
        QVERIFY(!_store->contains("lastPath"));
        QVERIFY(!_store->contains("playerStopped"));
    }

    // The load falls back to sidebarWidth's 350; the save writes only queuePanelWidth, which then
    // wins, and the legacy key keeps 350.
    void legacyKeysAreNeverWritten() {
        _store->setValue("sidebarWidth", 350);
        PersistenceService p(_store.get());
        QCOMPARE(p.loadQueuePanelWidth(), 350.0);
        p.saveQueuePanelWidth(300);
        QCOMPARE(p.loadQueuePanelWidth(), 300.0);
        QCOMPARE(_store->value("sidebarWidth").toInt(), 350);
    }
};

QTEST_GUILESS_MAIN(TestPersistence)
#include "test_persistence.moc"
