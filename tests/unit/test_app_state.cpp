/*
 * Pins AppState's observable side effects: settings writes, window calls, property signals and
 * generic notifications, each in exact order. One shared log records all four kinds. The fixture
 * builds a fresh store, fake window, state and log for every test. The matrix test attaches the
 * log only after its setup step, so only the tested operation is recorded. Other tests check panel
 * visibility across full screen and the mini player, library focus, nonce counters, accent easing
 * and animation timing, the menu choice lists against enum metadata, and a quiet start-up load.
 */
#include "fake_window_control.h"
#include "state/persistence_service.h"
#include "state/settings_store.h"
#include "state/app_state.h"

#include <QMetaEnum>
#include <QMetaMethod>
#include <QSet>
#include <QTest>

#include <functional>
#include <map>

using namespace Sonavell;

// Records, in one list, every settings write ("save:key=value"), every window
// call ("win:..."), every property signal ("sig:name") and every generic
// notification ("notify") in the order they happen.
class EventLog : public QObject {
    Q_OBJECT
public:
    // All four event kinds go into this one list in arrival order, so the tests compare relative
    // order across kinds, not just counts.
    QStringList events;

    // Must be called after any setup steps, since everything emitted from here on is logged.
    void watch(AppState* state, SettingsStore* store, FakeWindowControl* window) {
        const QMetaObject* mo = state->metaObject();
        // The slot is fetched as a QMetaMethod so it can be connected to notify signals found only
        // at runtime.
        const QMetaMethod onSignal = metaObject()->method(metaObject()->indexOfSlot("onPropertySignal()"));
        // Only AppState's own properties, from propertyOffset; properties without a notify signal
        // are skipped.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (p.hasNotifySignal())
                connect(state, p.notifySignal(), this, onSignal);
        }
        connect(state, &AppState::changed, this, [this] { events << "notify"; });
        // Values go through QVariant::toString, so booleans log as "true"/"false" and accents as
        // their stored label.
        connect(store, &SettingsStore::written, this,
                [this](const QString& key, const QVariant& v) { events << "save:" + key + "=" + v.toString(); });
        // Window calls reach the log through the fake's callback with a "win:" prefix.
        window->onCall = [this](const QString& call) { events << "win:" + call; };
    }

public slots:
    // One slot serves every notify signal; the property name is recovered from whichever signal
    // invoked it.
    void onPropertySignal() {
        // senderSignalIndex is -1 outside a signal call, which yields an empty name.
        QString name = QString::fromLatin1(senderSignalIndex() >= 0
                                               ? sender()->metaObject()->method(senderSignalIndex()).name()
                                               : QByteArray());
        // Removes the seven-character suffix, e.g. "queueVisibleChanged" becomes "queueVisible".
        // This relies on each notify signal being named after its property.
        name.chop(int(qstrlen("Changed")));
        events << "sig:" + name;
    }
};

using Op = std::function<void(AppState&)>;

// Maps the names used in data rows to operations on the state, so one row can name both a setup
// step and the step under test. The table is a function-local static built on first use.
const std::map<QString, Op>& ops() {
    static const std::map<QString, Op> table{
        {"none", [](AppState&) {}},
        {"openSettings(about)", [](AppState& s) { s.openSettings(SettingsTab::about); }},
        {"closeSettings", [](AppState& s) { s.closeSettings(); }},
        {"setSettingsTab(audioOutput)", [](AppState& s) { s.setSettingsTab(SettingsTab::audioOutput); }},
        {"toggleQueue", [](AppState& s) { s.toggleQueue(); }},
        {"toggleLibrary", [](AppState& s) { s.toggleLibrary(); }},
        {"togglePlaylistPanel", [](AppState& s) { s.togglePlaylistPanel(); }},
        {"toggleWaveform", [](AppState& s) { s.toggleWaveform(); }},
        {"toggleLibraryExpanded", [](AppState& s) { s.toggleLibraryExpanded(); }},
        {"setQueuePanelWidth(333)", [](AppState& s) { s.setQueuePanelWidth(333); }},
        {"setLibraryPanelWidth(190)", [](AppState& s) { s.setLibraryPanelWidth(190); }},
        {"setLibraryDockedHeight(250)", [](AppState& s) { s.setLibraryDockedHeight(250); }},
        {"setInfoBarHeight(140)", [](AppState& s) { s.setInfoBarHeight(140); }},
        {"setWaveformHeight(70)", [](AppState& s) { s.setWaveformHeight(70); }},
        {"setSpectrumType(dots)", [](AppState& s) { s.setSpectrumType(SpectrumType::dots); }},
        {"setContentVisualizerMode(artwork)",
         [](AppState& s) { s.setContentVisualizerMode(ContentVisualizerMode::artwork); }},
        {"setContentSpectrumType(waterfall)", [](AppState& s) { s.setContentSpectrumType(SpectrumType::waterfall); }},
        {"setContentVuMeter(daw)", [](AppState& s) { s.setContentVuMeter(ContentVuMeterMode::daw); }},
        {"setContentAnalyzerDaw(true)", [](AppState& s) { s.setContentAnalyzerDaw(true); }},
        {"setContentVuMeterWide(true)", [](AppState& s) { s.setContentVuMeterWide(true); }},
        {"setAccentColor(red)", [](AppState& s) { s.setAccentColor(AccentColors::red); }},
        {"setAccentColor(white)", [](AppState& s) { s.setAccentColor(AccentColors::white); }},
        {"setDynamicAccent", [](AppState& s) { s.setDynamicAccent(); }},
        {"applyDynamicAccent(white)", [](AppState& s) { s.applyDynamicAccent(AccentColors::white); }},
        {"applyDynamicAccent(cyan)", [](AppState& s) { s.applyDynamicAccent(AccentColors::cyan); }},
        {"initAccentColor(pink)", [](AppState& s) { s.initAccentColor(AccentColors::pink); }},
        {"selectPlaylist(5,[a])", [](AppState& s) { s.selectPlaylist(std::optional<int>(5), QStringList{"/a.mp3"}); }},
        {"focusInLibrary", [](AppState& s) { s.focusInLibrary("/music/a.flac"); }},
        {"consumeLibraryFocus", [](AppState& s) { s.consumeLibraryFocus(); }},
        {"focusLibraryList", [](AppState& s) { s.focusLibraryList(); }},
        {"focusLibrarySearch", [](AppState& s) { s.focusLibrarySearch(); }},
        {"blurQueue", [](AppState& s) { s.blurQueue(); }},
        {"setLibrarySearchQuery", [](AppState& s) { s.setLibrarySearchQuery("abc"); }},
        {"setQueueSearchQuery", [](AppState& s) { s.setQueueSearchQuery("abc"); }},
        {"toggleSearch", [](AppState& s) { s.toggleSearch(); }},
        {"closeSearch", [](AppState& s) { s.closeSearch(); }},
        {"setMiniPlayerWidth(320)", [](AppState& s) { s.setMiniPlayerWidth(320); }},
        {"setMiniPlayerWidth(400)", [](AppState& s) { s.setMiniPlayerWidth(400); }},
        {"toggleVideoFullscreen", [](AppState& s) { s.toggleVideoFullscreen(); }},
        {"exitVideoFullscreen", [](AppState& s) { s.exitVideoFullscreen(); }},
        {"enterMiniPlayer", [](AppState& s) { s.enterMiniPlayer(); }},
        {"exitMiniPlayer(800x600@100,100,max)",
         [](AppState& s) { s.exitMiniPlayer(QSizeF(800, 600), QPointF(100, 100), true); }},
    };
    return table;
}

// Each test gets fresh objects from init and drops them in cleanup, so no state carries over
// between functions or rows.
class TestAppState : public QObject {
    Q_OBJECT

    SettingsStore* _store = nullptr;
    // Held by value and reset by assignment in init, which clears its recorded calls.
    FakeWindowControl _window;
    std::unique_ptr<AppState> _state;
    std::unique_ptr<EventLog> _log;

private slots:
    void init() {
        // Raw pointer, deleted in cleanup only after the state that writes to it is gone.
        _store = new SettingsStore();
        // Cleared so each test starts from the state's defaults rather than values left on disk by
        // earlier runs.
        _store->clear();
        _window = FakeWindowControl();
        _state = std::make_unique<AppState>();
        // The state owns its persistence, which writes through to _store.
        _state->setPersistence(std::make_unique<PersistenceService>(_store));
        _state->setWindowControl(&_window);
        _log = std::make_unique<EventLog>();
    }
    void cleanup() {
        // Log first, since it is connected to the state and store; state next, since its
        // persistence points at the store; the store last.
        _log.reset();
        _state.reset();
        delete _store;
    }

    void notifySaveMatrix_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("expected");

        auto row = [](const char* name, const char* setup, const char* op, QStringList expected) {
            QTest::newRow(name) << QString(setup) << QString(op) << expected;
        };
        // Opening settings signals both the open flag and the tab but saves nothing.
        row("openSettings", "none", "openSettings(about)", {"sig:settingsOpen", "sig:settingsTab", "notify"});
        row("closeSettings", "openSettings(about)", "closeSettings", {"sig:settingsOpen", "notify"});
        row("setSettingsTab", "none", "setSettingsTab(audioOutput)", {"sig:settingsTab", "notify"});
        // Visibility toggles save first, then signal, then notify. The defaults imply queue,
        // library and playlist panel start shown and the waveform hidden.
        row("toggleQueue saves, then notifies", "none", "toggleQueue",
            {"save:queueVisible=false", "sig:queueVisible", "notify"});
        row("toggleLibrary", "none", "toggleLibrary", {"save:libraryVisible=false", "sig:libraryVisible", "notify"});
        row("togglePlaylistPanel", "none", "togglePlaylistPanel",
            {"save:playlistPanelVisible=false", "sig:playlistPanelVisible", "notify"});
        row("toggleWaveform", "none", "toggleWaveform", {"save:waveformVisible=true", "sig:waveformVisible", "notify"});
        row("toggleLibraryExpanded is not saved", "none", "toggleLibraryExpanded", {"sig:libraryExpanded", "notify"});
        // Panel sizes and the info-bar analyzer are saved with no signal or notification.
        row("queue width saves silently", "none", "setQueuePanelWidth(333)", {"save:queuePanelWidth=333"});
        row("library panel width", "none", "setLibraryPanelWidth(190)", {"save:libraryPanelWidth=190"});
        row("library docked height", "none", "setLibraryDockedHeight(250)", {"save:libraryDockedHeight=250"});
        row("info bar height", "none", "setInfoBarHeight(140)", {"save:infoBarHeight=140"});
        row("waveform height", "none", "setWaveformHeight(70)", {"save:waveformHeight=70"});
        row("info-bar analyzer saves silently", "none", "setSpectrumType(dots)", {"save:spectrumType=dots"});
        // Content visualizer settings reverse the order: signal and notify first, save last.
        row("content mode notifies before the save", "none", "setContentVisualizerMode(artwork)",
            {"sig:contentVisualizerMode", "notify", "save:contentVisualizerMode=artwork"});
        row("content analyzer", "none", "setContentSpectrumType(waterfall)",
            {"sig:contentSpectrumType", "notify", "save:contentSpectrumType=waterfall"});
        row("content VU meter", "none", "setContentVuMeter(daw)",
            {"sig:contentVuMeterMode", "notify", "save:contentVuMeterMode=daw"});
        row("content DAW colours", "none", "setContentAnalyzerDaw(true)",
            {"sig:contentAnalyzerDaw", "notify", "save:contentAnalyzerDaw=true"});
        row("wide VU meter", "none", "setContentVuMeterWide(true)",
            {"sig:contentVuMeterWide", "notify", "save:contentVuMeterWide=true"});
        // The accent is saved by its label ("Red"), not its enum key.
        row("accent by label", "none", "setAccentColor(red)", {"sig:accentColor", "notify", "save:accentColor=Red"});
        // With the dynamic accent on, a fixed accent first saves dynamicAccent=false and emits
        // both signals before its own save.
        row("accent ends the dynamic accent", "setDynamicAccent", "setAccentColor(red)",
            {"save:dynamicAccent=false", "sig:accentColor", "sig:dynamicAccent", "notify", "save:accentColor=Red"});
        // Choosing the accent that is already shown still signals and saves.
        row("accent already shown still saves", "none", "setAccentColor(white)",
            {"sig:accentColor", "notify", "save:accentColor=White"});
        row("dynamic accent on", "none", "setDynamicAccent", {"sig:dynamicAccent", "notify", "save:dynamicAccent=true"});
        // A dynamic preset equal to the shown colour does nothing. A different one signals but is
        // never saved.
        row("dynamic preset unchanged", "none", "applyDynamicAccent(white)", {});
        row("dynamic preset is never saved", "none", "applyDynamicAccent(cyan)", {"sig:accentColor", "notify"});
        row("initAccentColor is silent", "none", "initAccentColor(pink)", {});
        row("selectPlaylist", "none", "selectPlaylist(5,[a])",
            {"sig:selectedPlaylistId", "sig:selectedPlaylistPaths", "notify"});
        // The setup hides the library. Focusing shows it again, collapses it and replaces the
        // selection, all with signals but no save.
        row("focusInLibrary shows the library unsaved", "toggleLibrary", "focusInLibrary",
            {"sig:libraryVisible", "sig:libraryExpanded", "sig:selectedPlaylistId", "sig:selectedPlaylistPaths",
             "sig:pendingFocusPath", "notify"});
        row("consumeLibraryFocus is silent", "focusInLibrary", "consumeLibraryFocus", {});
        row("focusLibraryList", "none", "focusLibraryList", {"sig:libraryListFocusNonce", "notify"});
        row("focusLibrarySearch", "none", "focusLibrarySearch", {"sig:librarySearchFocusNonce", "notify"});
        row("blurQueue", "none", "blurQueue", {"sig:queueBlurNonce", "notify"});
        row("library search query", "none", "setLibrarySearchQuery", {"sig:librarySearchQuery", "notify"});
        row("queue search query", "none", "setQueueSearchQuery", {"sig:queueSearchQuery", "notify"});
        row("toggleSearch", "none", "toggleSearch", {"sig:searchOpen", "notify"});
        row("closeSearch", "toggleSearch", "closeSearch", {"sig:searchOpen", "notify"});
        // 320 is the current width, so nothing happens; 400 signals without saving.
        row("mini width unchanged", "none", "setMiniPlayerWidth(320)", {});
        row("mini width changed, not saved", "none", "setMiniPlayerWidth(400)", {"sig:miniPlayerWidth", "notify"});
        // The window switches to full screen before any signal, and the queue's visibility changes
        // with it.
        row("full screen: window first, then notify", "none", "toggleVideoFullscreen",
            {"win:setFullScreen(true)", "sig:queueVisible", "sig:videoFullscreen", "notify"});
        row("leave full screen", "toggleVideoFullscreen", "exitVideoFullscreen",
            {"win:setFullScreen(false)", "sig:queueVisible", "sig:videoFullscreen", "notify"});
        // Leaving full screen or the mini player when not in it, and entering the mini player
        // twice, emit nothing.
        row("leave full screen when off", "none", "exitVideoFullscreen", {});
        row("enter mini player", "none", "enterMiniPlayer",
            {"sig:queueVisible", "sig:libraryVisible", "sig:waveformVisible", "sig:miniPlayer", "notify"});
        row("enter mini player twice", "enterMiniPlayer", "enterMiniPlayer", {});
        // On exit the window is made normal again. It gets bounds from the arguments (x 100, y
        // 100, 800x600), and maximize comes last because the flag is true. Then the panel signals
        // follow.
        row("exit mini player", "enterMiniPlayer", "exitMiniPlayer(800x600@100,100,max)",
            {"win:setAlwaysOnTop(false)", "win:setResizable(true)", "win:setAspectRatio(0)",
             "win:setMinimumSize(800,580)",
             "win:setMaximumSize(32768,32768)", "win:setBounds(100,100,800,600)", "win:maximize", "sig:queueVisible",
             "sig:libraryVisible", "sig:waveformVisible", "sig:miniPlayer", "notify"});
        row("exit mini player when off", "none", "exitMiniPlayer(800x600@100,100,max)", {});
    }
    void notifySaveMatrix() {
        QFETCH(QString, setup);
        QFETCH(QString, op);
        QFETCH(QStringList, expected);
        // Guards against a misspelt row name; std::map::at would otherwise throw.
        QVERIFY2(ops().count(setup) && ops().count(op), "unknown operation in the table");
        // The setup step runs before watch, so its events stay out of the log.
        ops().at(setup)(*_state);
        _log->watch(_state.get(), _store, &_window);
        ops().at(op)(*_state);
        QCOMPARE(_log->events, expected);
    }

    void fullScreenRestoresQueue_data() {
        QTest::addColumn<bool>("queueShown");
        QTest::newRow("queue shown before") << true;
        QTest::newRow("queue hidden before") << false;
    }
    // Full screen hides the queue, and leaving restores whatever it was before. The queue starts
    // shown, so one toggle hides it.
    void fullScreenRestoresQueue() {
        QFETCH(bool, queueShown);
        if (!queueShown)
            _state->toggleQueue();
        _state->toggleVideoFullscreen();
        QCOMPARE(_state->queueVisible(), false);
        _state->toggleVideoFullscreen();
        QCOMPARE(_state->videoFullscreen(), false);
        QCOMPARE(_state->queueVisible(), queueShown);
        // toggleQueue makes no window calls, so only the two full-screen calls appear.
        QCOMPARE(_window.calls, QStringList({"setFullScreen(true)", "setFullScreen(false)"}));
    }

    // Entering the mini player from full screen leaves full screen first. It remembers the queue
    // as shown before full screen, even though full screen had hidden it.
    void miniPlayerFromFullScreenRemembersQueueBeforeFullScreen() {
        _state->toggleWaveform(); // waveform shown
        _state->toggleVideoFullscreen();
        _state->enterMiniPlayer();
        QVERIFY(!_state->videoFullscreen());
        QVERIFY(_state->miniPlayer());
        QVERIFY(_state->miniLeftFullscreen());
        QCOMPARE(_state->queueVisibleBeforeMini(), true);
        QCOMPARE(_state->waveformVisibleBeforeMini(), true);
        QVERIFY(!_state->queueVisible() && !_state->libraryVisible() && !_state->waveformVisible());
        // The fourth argument is omitted here.
        _state->exitMiniPlayer(QSizeF(900, 650), QPointF(5, 6));
        QVERIFY(_state->queueVisible() && _state->libraryVisible() && _state->waveformVisible());
        QCOMPARE(_window.calls.last(), QString("setBounds(5,6,900,650)")); // not maximised
        // The next entry, from the normal window, left nothing.
        _state->enterMiniPlayer();
        QVERIFY(!_state->miniLeftFullscreen());
    }

    void focusInLibrarySelection_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariant>("selection");
        // Paths that pass the injected stream test select -3; local paths leave the selection
        // empty (invalid variant).
        QTest::newRow("stream url selects the streams view") << "https://example.com/a" << QVariant(-3);
        QTest::newRow("local file selects all local audio") << "/music/a.flac" << QVariant();
    }
    void focusInLibrarySelection() {
        QFETCH(QString, path);
        QFETCH(QVariant, selection);
        // The state uses this injected predicate to decide whether a path is a stream.
        _state->setStreamUrlTest([](const QString& p) { return p.startsWith("http://") || p.startsWith("https://"); });
        // A prior selection with paths, which focusing must replace.
        _state->selectPlaylist(std::optional<int>(7), QStringList{"/x.mp3"});
        // Expanded first, so the test can see focusing collapse it.
        _state->toggleLibraryExpanded();
        _state->focusInLibrary(path);
        QCOMPARE(_state->selectedPlaylistIdVariant(), selection);
        QCOMPARE(_state->selectedPlaylistPaths(), std::nullopt);
        QCOMPARE(_state->pendingFocusPath(), std::optional(path));
        QVERIFY(_state->libraryVisible());
        QVERIFY(!_state->libraryExpanded());
    }

    void toggleSearchTwiceClearsFocus() {
        _state->toggleSearch();
        _state->setSearchFocused(true);
        QVERIFY(_state->searchOpen());
        _state->toggleSearch();
        QVERIFY(!_state->searchOpen());
        QVERIFY(!_state->searchFocused());
    }

    // Each nonce counts its own calls from zero and never resets: two list focuses give 2.
    void nonceOnlyGrows() {
        _state->focusLibraryList();
        _state->focusLibraryList();
        _state->focusLibrarySearch();
        _state->blurQueue();
        QCOMPARE(_state->libraryListFocusNonce(), 2);
        QCOMPARE(_state->librarySearchFocusNonce(), 1);
        QCOMPARE(_state->queueBlurNonce(), 1);
    }

    void accentFrames_data() {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<QColor>("expected");
        // From opaque black to (200, 100, 0) with alpha 55.
        const QColor from(0, 0, 0, 255), to(200, 100, 0, 55);
        QTest::newRow("start") << qint64(0) << from;
        // easeOutCubic is 0.875 of the way at half time (linear would give 0.5).
        QTest::newRow("half time") << qint64(175) << QColor(175, 88, 0, 80);
        QTest::newRow("end") << qint64(350) << to;
        // Times past the duration clamp to the target colour.
        QTest::newRow("past the end") << qint64(1000) << to;
    }
    void accentFrames() {
        QFETCH(qint64, elapsed);
        QFETCH(QColor, expected);
        const QColor got = AppState::accentFrame(QColor(0, 0, 0, 255), QColor(200, 100, 0, 55), elapsed);
        // Allows 2 units of rounding per channel; blue is 0 at both ends, so it must match
        // exactly.
        QVERIFY2(qAbs(got.red() - expected.red()) <= 2 && qAbs(got.green() - expected.green()) <= 2 &&
                     got.blue() == expected.blue() && qAbs(got.alpha() - expected.alpha()) <= 2,
                 qPrintable(got.name(QColor::HexArgb)));
    }

    void accentAnimatesOverAbout350ms() {
        int notifications = 0;
        // Counts the per-frame updates of the displayed accent during the animation.
        connect(_state.get(), &AppState::displayedAccentChanged, this, [&] { ++notifications; });
        QElapsedTimer clock;
        clock.start();
        _state->setAccentColor(AccentColors::red);
        QVERIFY(_state->accentAnimating());
        QTRY_VERIFY_WITH_TIMEOUT(!_state->accentAnimating(), 2000);
        // The animation must last at least its nominal duration before it reports finished.
        QVERIFY(clock.elapsed() >= AppState::accentAnimationMs);
        QCOMPARE(_state->displayedAccent(), Enums::accentColor(AccentColors::red));
        QVERIFY2(notifications > 3, "one notification per frame");
    }

    // 120 ms is well inside the animation, so the second change starts from an in-between colour.
    void newAccentMidwayStartsFromTheDisplayedColour() {
        _state->setAccentColor(AccentColors::red);
        QTest::qWait(120);
        _state->setAccentColor(AccentColors::blue);
        const QColor midway = _state->accentFrom();
        // Neither the starting accent (white here) nor red: the new animation begins at the colour
        // on screen.
        QVERIFY(midway != Enums::accentColor(AccentColors::white));
        QVERIFY(midway != Enums::accentColor(AccentColors::red));
        QCOMPARE(_state->accentTo(), Enums::accentColor(AccentColors::blue));
        QTRY_COMPARE_WITH_TIMEOUT(_state->displayedAccent(), Enums::accentColor(AccentColors::blue), 2000);
    }

    // White is already shown, so neither a fixed nor a dynamic choice of it animates.
    void accentAlreadyShownStartsNoAnimation() {
        _state->setAccentColor(AccentColors::white);
        QVERIFY(!_state->accentAnimating());
        _state->applyDynamicAccent(AccentColors::white);
        QVERIFY(!_state->accentAnimating());
    }

    // The menus' choice lists against the enumerations themselves: every value
    // once, in declaration order, with the label the enum's label function
    // gives; accents also carry their own, distinct, opaque colour.
    void menuChoices_data() {
        QTest::addColumn<QVariantList>("list");
        QTest::addColumn<QMetaEnum>("values");
        QTest::addColumn<bool>("withColor");
        const AppState state; // the fixture's state is made per case, after this
        QTest::newRow("accent presets") << state.accentPresets() << QMetaEnum::fromType<AccentColors>() << true;
        QTest::newRow("spectrum types") << state.spectrumTypes() << QMetaEnum::fromType<SpectrumType>() << false;
    }
    void menuChoices() {
        QFETCH(QVariantList, list);
        QFETCH(QMetaEnum, values);
        QFETCH(bool, withColor);
        // Item i must match enum key i, so the list follows declaration order.
        QCOMPARE(list.size(), values.keyCount());
        QSet<QString> labels;
        QSet<QRgb> colors;
        for (int i = 0; i < values.keyCount(); ++i) {
            const QVariantMap item = list[i].toMap();
            QCOMPARE(item.value("value").toInt(), values.value(i));
            const QString label = item.value("label").toString();
            if (withColor) {
                const auto accent = AccentColors(values.value(i));
                QCOMPARE(label, Enums::accentLabel(accent));
                QVERIFY(item.value("color").canConvert<QColor>());
                const QColor color = item.value("color").value<QColor>();
                QVERIFY(color.isValid());
                QCOMPARE(color.alpha(), 255);
                QCOMPARE(color, Enums::accentColor(accent));
                colors.insert(color.rgba());
                // QVariantMap keys come out sorted, so this pins the exact key set.
                QCOMPARE(item.keys(), QStringList({"color", "label", "value"}));
            } else {
                QCOMPARE(label, Enums::spectrumLabel(SpectrumType(values.value(i))));
                QCOMPARE(item.keys(), QStringList({"label", "value"}));
            }
            QVERIFY(!label.isEmpty());
            labels.insert(label);
        }
        // A label shared by two values would shrink the set below the key count.
        QCOMPARE(labels.size(), values.keyCount());
        if (withColor)
            QCOMPARE(colors.size(), values.keyCount());
    }

    // Loading saved settings applies them without saves or signals. The one exception is the
    // mini-player width, which signals because 360 differs from the current 320.
    void startUpLoadIsSilent() {
        _store->setValue("accentColor", "Lime");
        _store->setValue("queueVisible", false);
        _store->setValue("miniPlayerWidth", 360);
        QStringList signalsSeen;
        _log->watch(_state.get(), _store, &_window);
        // Drops anything logged before the load begins.
        _log->events.clear();
        // A second persistence over the same store, as start-up would read it.
        PersistenceService settings(_store);
        _state->loadAccentAndVisualizers(settings);
        _state->loadPanels(settings);
        QCOMPARE(_log->events, QStringList({"sig:miniPlayerWidth", "notify"}));
        QCOMPARE(_state->accentColor(), AccentColors::lime);
        QCOMPARE(_state->displayedAccent(), Enums::accentColor(AccentColors::lime));
        QCOMPARE(_state->queueVisible(), false);
        // No height was stored, so the default of 130 stays.
        QCOMPARE(_state->infoBarHeight(), 130.0);
    }
};

QTEST_GUILESS_MAIN(TestAppState)
#include "test_app_state.moc"
