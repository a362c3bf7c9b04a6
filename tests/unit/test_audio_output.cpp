/*
 * Tests the audio engine's output side. They check how effect toggles become a filter chain
 * string, and how output choices on AudioOutput reach the players, are stored and come back after
 * a restart. They also cover how a player's device reports become a list, how the driver help text
 * is parsed, and that HTTP headers able to split a request are refused. Most tests build an
 * OutputRig, whose factory records every FakeAudioPlayer the AudioService creates, so each
 * player's outputLog can be checked. The last two tests drive a real MpvAudioPlayer, one on the
 * null output and one writing a PCM file that an external ffmpeg process measures.
 */
#include "await_task.h"
#include "fake_audio_player.h"
#include "media_fixtures.h"
#include "player/mpv_audio_player.h"
#include "playback/audio_service.h"
#include "state/persistence_service.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace MediaFixtures;

namespace {
using OutputCall = std::function<void(AudioOutput&)>;
using StoredValue = std::function<QString(const PersistenceService&)>;

// The engine with two fake players, both created by a first play.
struct OutputRig {
    AudioService audio;
    // Raw pointers filled by the factory below; the list does not own the players, which get the
    // parent the engine passes.
    QList<FakeAudioPlayer*> players;
    // `init`: read the stored settings first, as the application does.
    explicit OutputRig(bool init = false) {
        // Installed before init and play, so every player the engine builds during those calls is
        // recorded.
        audio.setPlayerFactory([this](QObject* parent) {
            auto* p = new FakeAudioPlayer(parent);
            players << p;
            return p;
        });
        if (init)
            TestAsync::await(audio.init());
        // This play is what makes the engine build its players; outputChoices expects two of them
        // afterwards.
        TestAsync::await(audio.play(QStringLiteral("/m/a.wav")));
    }
    // Drops whatever the players logged while being set up, so a test sees only the output calls
    // made after this point.
    void clearLogs() {
        for (FakeAudioPlayer* p : std::as_const(players))
            p->outputLog.clear();
    }
};
} // namespace

// QtTest runs each private slot as a test; a slot named with a _data suffix feeds rows to the slot
// of the same name.
class TestAudioOutput : public QObject {
    Q_OBJECT
private slots:
    // With both effects on, the mono entry comes first and the two are joined by one comma; with
    // neither, the chain is an empty string.
    void filterChains_data() {
        QTest::addColumn<bool>("mono");
        QTest::addColumn<bool>("crossfeed");
        QTest::addColumn<QString>("chain");
        const QString monoEntry = QStringLiteral("lavfi-aeval=0.5*val(0)+0.5*val(1)|0.5*val(0)+0.5*val(1):c=same");
        const QString crossfeedEntry = QStringLiteral("@crossfeed:lavfi-crossfeed=strength=0.350");
        QTest::newRow("none") << false << false << QString();
        QTest::newRow("mono") << true << false << monoEntry;
        QTest::newRow("crossfeed") << false << true << crossfeedEntry;
        QTest::newRow("mono first, crossfeed second") << true << true << monoEntry + QLatin1Char(',') + crossfeedEntry;
    }
    void filterChains() {
        QFETCH(bool, mono);
        QFETCH(bool, crossfeed);
        QFETCH(QString, chain);
        // Starts from empty stored settings so the toggles begin from a known state.
        QSettings().clear();
        AudioService audio;
        if (mono)
            audio.toggleMono();
        if (crossfeed)
            audio.toggleCrossfeed();
        // filterChain is static and works from currentEffects alone, so no player is needed here.
        QCOMPARE(MpvAudioPlayer::filterChain(audio.currentEffects()), chain);
    }

    void toggleMonoTwiceIsEmptyAndCrossfeedIsStored() {
        QSettings().clear();
        {
            AudioService audio;
            audio.toggleMono();
            audio.toggleMono();
            // Two mono toggles cancel out and leave no custom filter at all, not an empty entry.
            QVERIFY(audio.currentEffects().customFilters.isEmpty());
            audio.toggleMono();
            audio.toggleCrossfeed();
        }
        AudioService restarted;
        TestAsync::await(restarted.init());
        // The third toggle left mono on, yet it reads false after a restart, while crossfeed reads
        // true: only crossfeed is kept in settings.
        QVERIFY(!restarted.mono());
        QVERIFY(restarted.crossfeed());
    }

    // A choice reaches both players, is stored under its settings key, and
    // notifies its own property once; choosing it again does nothing.
    void outputChoices_data() {
        // Each row gives the property name for the meta-object lookup, the setter call, the line a
        // player should log, a reader of the stored value and that value as text.
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<OutputCall>("choose");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<StoredValue>("stored");
        QTest::addColumn<QString>("value");
        QTest::newRow("driver") << QByteArray("driver") << OutputCall([](AudioOutput& o) { o.setDriver("pulse"); })
                                << "driver pulse" << StoredValue([](const PersistenceService& s) { return s.loadAudioDriver(); })
                                << "pulse";
        QTest::newRow("device") << QByteArray("device")
                                << OutputCall([](AudioOutput& o) { o.setDeviceName("alsa/hw:1"); }) << "device alsa/hw:1"
                                << StoredValue([](const PersistenceService& s) { return s.loadAudioDevice(); })
                                << "alsa/hw:1";
        QTest::newRow("channels") << QByteArray("channels") << OutputCall([](AudioOutput& o) { o.setChannels("quad"); })
                                  << "channels quad"
                                  << StoredValue([](const PersistenceService& s) { return s.loadAudioChannels(); })
                                  << "quad";
        // The sample rate and the media role are stored as numbers, so they are turned into text
        // to share the value column.
        QTest::newRow("sample rate") << QByteArray("sampleRate")
                                     << OutputCall([](AudioOutput& o) { o.setSampleRate(48000); }) << "rate 48000"
                                     << StoredValue([](const PersistenceService& s) {
                                            return QString::number(s.loadAudioSampleRate());
                                        })
                                     << "48000";
        QTest::newRow("media role") << QByteArray("mediaRole")
                                    << OutputCall([](AudioOutput& o) { o.setMediaRole(true); }) << "role 1"
                                    << StoredValue([](const PersistenceService& s) {
                                           return QString::number(int(s.loadAudioMediaRole()));
                                       })
                                    << "1";
    }
    void outputChoices() {
        QFETCH(QByteArray, property);
        QFETCH(OutputCall, choose);
        QFETCH(QString, sent);
        QFETCH(StoredValue, stored);
        QFETCH(QString, value);
        // Clears the store that PersistenceService reads, so a choice from an earlier row cannot
        // count as already made.
        QSettings(QStringLiteral("marrowleaf"), QStringLiteral("sonavell")).clear();
        OutputRig rig;
        rig.clearLogs();
        AudioOutput& out = *rig.audio.output();
        const QMetaObject* mo = out.metaObject();
        // The property is looked up by name so one test body serves every row, and its notify
        // signal is the one spied on.
        const QMetaProperty p = mo->property(mo->indexOfProperty(property));
        QSignalSpy notify(&out, p.notifySignal());
        QSignalSpy engineSettings(&rig.audio, &AudioService::settingsChanged);
        choose(out);
        // The second identical call must change nothing: no second notification, no second
        // settingsChanged and no second log line.
        choose(out);
        QCOMPARE(notify.count(), 1);
        QCOMPARE(engineSettings.count(), 1);
        QCOMPARE(rig.players.size(), 2);
        for (FakeAudioPlayer* player : std::as_const(rig.players))
            QCOMPARE(player->outputLog, QStringList{sent});
        // A freshly made PersistenceService reads from storage, so the check does not depend on
        // the engine's copy.
        QCOMPARE(stored(PersistenceService()), value);
        // The media role property holds a bool, which reads as "true" while its stored form is
        // "1"; every other row reads back as the stored text.
        QCOMPARE(p.read(&out).toString(), value == "1" && property == "mediaRole" ? QStringLiteral("true") : value);

        // A new engine reads the choice back and gives it to its players.
        OutputRig restarted(true);
        QCOMPARE(p.read(restarted.audio.output()).toString(), p.read(&out).toString());
        for (FakeAudioPlayer* player : std::as_const(restarted.players))
            QVERIFY2(player->outputLog.contains(sent), qPrintable(player->outputLog.join(", ")));
    }

    // What the first player offers is listed as {name, description}; an
    // unchanged report does not notify.
    void deviceListEntries() {
        OutputRig rig;
        AudioOutput& out = *rig.audio.output();
        QSignalSpy devices(&out, &AudioOutput::availableDevicesChanged);
        const QList<AudioOutputDevice> list{{QStringLiteral("auto"), QStringLiteral("Autoselect device")},
                                            {QStringLiteral("alsa/hw:1"), QStringLiteral("USB DAC")}};
        // Reported twice with the same list; only the first report may notify.
        emit rig.players.first()->devicesChanged(list);
        emit rig.players.first()->devicesChanged(list);
        QCOMPARE(devices.count(), 1);
        // Read through the property system: each entry is a map with "name" and "description"
        // keys.
        const QVariantList entries = out.property("availableDevices").toList();
        QCOMPARE(entries.size(), 2);
        const QVariantMap second = entries[1].toMap();
        QCOMPARE(second.value("name").toString(), QStringLiteral("alsa/hw:1"));
        QCOMPARE(second.value("description").toString(), QStringLiteral("USB DAC"));
        // The engine's stop lets go of the players and what they offered.
        TestAsync::await(rig.audio.stop());
        // Emptying the list on stop is a change, so the count rises from 1 to 2.
        QCOMPARE(devices.count(), 2);
        QVERIFY(out.availableDevices().isEmpty());
    }

    void emptyCustomEntriesAreDropped() {
        AudioEffects e;
        e.customFilters = {QStringLiteral("  "), QStringLiteral(" lavfi-volume=0.5 ")};
        // The blank entry is dropped and the other is trimmed, so the chain has no stray comma and
        // no spaces.
        QCOMPARE(MpvAudioPlayer::filterChain(e), QStringLiteral("lavfi-volume=0.5"));
    }

    // libmpv 0.35's answer to "ao=help" as the log delivers it (one line per
    // message, newline dropped), then what the outputs log while the player
    // tries them within the collection window.
    void driverDiscoveryParsing_data() {
        // The list starts after the heading line; each indented line splits into a name and a
        // description, with the run of spaces between them dropped, and a blank or unindented line
        // ends it.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("names");
        const QStringList captured{"Available audio outputs:",
                                   "  pipewire         PipeWire audio output",
                                   "  pulse            PulseAudio audio output",
                                   "  alsa             ALSA audio output",
                                   "  jack             JACK audio output",
                                   "  sdl              SDL Audio",
                                   "  null             Null audio output",
                                   "  pcm              RAW PCM/WAVE file writer audio output",
                                   ""};
        const QStringList all{"pipewire = PipeWire audio output", "pulse = PulseAudio audio output",
                              "alsa = ALSA audio output",         "jack = JACK audio output",
                              "sdl = SDL Audio",                  "null = Null audio output",
                              "pcm = RAW PCM/WAVE file writer audio output"};
        // The blank last captured line ends the list, so the warnings after it add nothing; all
        // seven drivers are kept.
        QTest::newRow("captured list followed by warnings")
            << captured + QStringList{" (+) Audio --aid=1 (pcm_s16le 1ch 44100Hz)",
                                      "Playback open error: No such file or directory",
                                      "cannot open server",
                                      "could not open audio: ALSA: Couldn't open audio device: No such file",
                                      "Failed to initialize audio driver 'sdl'",
                                      "Could not open/initialize audio device -> no sound.",
                                      "Audio: no audio"}
            << all;
        // Once "cannot open server" ends the list, the indented jack line after it is not picked
        // up: the list does not resume.
        QTest::newRow("an unindented line ends the list")
            << QStringList{"Available audio outputs:", "  alsa  ALSA audio output", "cannot open server",
                           "  jack  JACK audio output"}
            << QStringList{"alsa = ALSA audio output"};
        QTest::newRow("a blank line ends the list")
            << QStringList{"Available audio outputs:", "  alsa  ALSA audio output", "", "  null_out-2  after the list"}
            << QStringList{"alsa = ALSA audio output"};
        // The line before the heading is ignored. Inside the list, a capitalised name or one
        // starting with a digit is skipped without ending the list, while underscores and hyphens
        // are allowed.
        QTest::newRow("names of other shapes are skipped inside the list")
            << QStringList{"pulse   before the marker", "Available audio outputs:",
                           "  pipewire        PipeWire audio output", "  Jack            capitalised: skipped",
                           "  3dsound         digit first: skipped", "  null_out-2      Null audio output"}
            << QStringList{"pipewire = PipeWire audio output", "null_out-2 = Null audio output"};
        QTest::newRow("no heading, no drivers") << QStringList{"  alsa  no marker"} << QStringList{};
    }
    void driverDiscoveryParsing() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, names);
        QStringList parsed;
        for (const AudioOutputDevice& d : AudioOutput::parseDriverList(lines))
            parsed << d.name + " = " + d.description;
        QCOMPARE(parsed, names);
    }

    // Commas and equals signs may appear in a value; a CR LF in a value or a colon in a name must
    // be refused.
    void headersCannotSplitTheRequest_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("user agent with commas") << "User-Agent" << "a, b=c" << true;
        QTest::newRow("CRLF in value") << "X-Token" << "a\r\nEvil: 1" << false;
        QTest::newRow("colon in name") << "X:Y" << "1" << false;
        QTest::newRow("plain header") << "Referer" << "https://example.invalid/a,b" << true;
    }
    void headersCannotSplitTheRequest() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        MediaDescription m;
        m.uri = QStringLiteral("http://127.0.0.1:1/x");
        m.httpHeaders << std::pair{name, value};
        bool threw = false;
        try {
            // fileOptions refuses a header by throwing SonavellError; the row is accepted only if
            // nothing is thrown.
            MpvAudioPlayer::fileOptions(m);
        } catch (const SonavellError&) {
            threw = true;
        }
        QCOMPARE(!threw, accepted);
    }

    // The caller's text outlives a setting made from it: the player's copy
    // is released exactly once, so the caller's string is neither freed nor
    // left shared with nobody.
    void channelLayoutLeavesCallersTextAlone() {
        // The null output lets the player run without a sound device.
        MpvAudioPlayer player({{QStringLiteral("ao"), QStringLiteral("null")}});
        // Built at run time so the string owns its own data and isDetached holds before the first
        // call.
        QString layout = QString::fromLatin1("stereo");
        // Three rounds, so a copy kept or released twice would show on a later round as a shared
        // or altered string.
        for (int i = 0; i < 3; ++i) {
            TestAsync::await(player.setChannels(layout));
            QVERIFY(layout.isDetached());
            QCOMPARE(layout, QStringLiteral("stereo"));
        }
        TestAsync::await(player.dispose());
    }

    // The mono effect rendered by libmpv: a left-only 1 hz sine comes out on
    // both channels at half its amplitude.
    void monoRendersBothChannelsAtHalf() {
        // Each output channel of the aeval filter is 0.5*left + 0.5*right; with the right channel
        // silent, both carry half the left signal.
        const QString in = leftOnlySine(Format::wav, 1.0, 1000.0, 0.5);
        const QString out = dir() + QStringLiteral("/mono_out.wav");
        MpvAudioPlayer player({{QStringLiteral("ao"), QStringLiteral("pcm")},
                               {QStringLiteral("ao-pcm-file"), out},
                               {QStringLiteral("audio-format"), QStringLiteral("floatp")}});
        AudioEffects mono;
        mono.customFilters << QStringLiteral("lavfi-aeval=0.5*val(0)+0.5*val(1)|0.5*val(0)+0.5*val(1):c=same");
        // The effects are set before the file is opened, so the rendered output is filtered from
        // its start.
        TestAsync::await(player.setEffects(mono));
        QSignalSpy done(&player, &AudioPlayer::completed);
        MediaDescription m;
        m.uri = in;
        TestAsync::await(player.open(m));
        TestAsync::await(player.play());
        // The pcm output runs faster than real time; the file is complete once
        // the player is disposed.
        done.wait(5000);
        TestAsync::await(player.dispose());
        QProcess p;
        // astats prints its per-channel statistics to stderr; measure_overall=none leaves out the
        // overall section, so there is one "Peak level dB" line per channel.
        p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-i"), out,
                                           QStringLiteral("-af"), QStringLiteral("astats=measure_overall=none"),
                                           QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        // Needs ffmpeg on the path; if it cannot start, this wait fails and ends the test.
        QVERIFY(p.waitForFinished(10000));
        static const QRegularExpression re(QStringLiteral("Peak level dB: (\\S+)"));
        QList<double> peaks;
        auto it = re.globalMatch(QString::fromUtf8(p.readAllStandardError()));
        while (it.hasNext())
            peaks << it.next().captured(1).toDouble();
        // Two peaks are expected, one for each channel of the stereo output.
        QVERIFY2(peaks.size() == 2, qPrintable(QString::number(peaks.size())));
        // 0.25 of full scale is -12.04 dBFS.
        for (double peak : peaks)
            QVERIFY2(qAbs(peak - (-12.04)) < 0.3, qPrintable(QString::number(peak)));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestAudioOutput)
#include "test_audio_output.moc"
