// The AUDIO tab's items and shown values, and choices that go through the
// output into the settings store and come back in a fresh engine.
#include "modules/settings/audio_output_choices.h"
#include "playback/audio_output.h"
#include "state/settings_store.h"
#include "utils/service_registry.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Devices = QList<AudioOutputDevice>;

// Gathers each item's "label" entry in list order, so a row can compare the whole drop-down
// against a plain string list; an item without a label adds an empty string.
QStringList labels(const QVariantList& items) {
    QStringList out;
    for (const QVariant& v : items)
        out << v.toMap().value(QStringLiteral("label")).toString();
    return out;
}

// What the drop-down's trigger shows: the label of the first item whose
// value equals the shown value, else the placeholder.
QString triggerText(const QVariantList& items, const QVariant& shown, const QString& placeholder) {
    // The first match wins, so if two items share a value the trigger shows the earlier one's
    // label; the comparison is QVariant equality, so the shown value must match the item's value
    // exactly.
    for (const QVariant& v : items)
        if (v.toMap().value(QStringLiteral("value")) == shown)
            return v.toMap().value(QStringLiteral("label")).toString();
    return placeholder;
}

} // namespace

class TestAudioOutputChoices : public QObject {
    Q_OBJECT

private slots:
    // Runs after every data row as well as every test function, so a driver, rate or channel
    // layout stored by one row cannot be read back by the next row's fresh engine.
    void cleanup() { ServiceRegistry::get<SettingsStore>()->clear(); }

    // Each row pairs what discovery found with what the store holds, and gives the expected item
    // labels, the value the trigger shows and the description under the control.
    void drivers_data() {
        QTest::addColumn<Devices>("discovered");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("description");
        const Devices none;
        // The item labels come from the first field of each device, and the expected list below
        // offers only two of these four.
        const Devices found{{"alsa", "ALSA"}, {"pcm", "RAW"}, {"pulse", "PulseAudio"}, {"null", "Null"}};
        const QString hint = QStringLiteral("Play a track first to discover available drivers");
        const QString backend = QStringLiteral("Backend mpv uses to reach the audio device");
        // With nothing discovered the list is just "Auto" and the hint shows, whatever driver is
        // stored.
        QTest::newRow("none, automatic") << none << "" << QStringList{"Auto"} << "Auto" << hint;
        QTest::newRow("none, pulse stored") << none << "pulse" << QStringList{"Auto"} << "Auto" << hint;
        QTest::newRow("none, jack stored") << none << "jack" << QStringList{"Auto"} << "Auto" << hint;
        // The same list is expected for every stored driver, so the stored value never adds an
        // item of its own.
        const QStringList listed{"Auto", "alsa", "pulse"};
        QTest::newRow("found, automatic") << found << "" << listed << "Auto" << backend;
        QTest::newRow("found, pulse stored") << found << "pulse" << listed << "pulse" << backend;
        // Not discovered: the placeholder shows while the stored driver stays.
        QTest::newRow("found, jack stored") << found << "jack" << listed << "Auto" << backend;
    }
    // Only static functions are exercised here, so no output or store is involved; "Auto" is the
    // placeholder the trigger falls back to.
    void drivers() {
        QFETCH(Devices, discovered);
        QFETCH(QString, stored);
        const QVariantList items = AudioOutputChoices::driverItemList(discovered);
        QTEST(labels(items), "items");
        QTEST(triggerText(items, AudioOutputChoices::shownDriver(stored), QStringLiteral("Auto")), "shown");
        QTEST(AudioOutputChoices::driverDescriptionFor(discovered), "description");
    }

    // The unnamed sink is labelled by its first field, and a stored device that is not reported
    // shows the first reported item ("Speakers"). With nothing reported, the placeholder and the
    // only item have the same text, so that row holds either way.
    void devices_data() {
        QTest::addColumn<Devices>("reported");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("shown");
        const Devices reported{{"pulse/sink-a", "Speakers"}, {"pulse/sink-b", ""}};
        QTest::newRow("nothing reported") << Devices{} << "pulse/sink-a" << QStringList{"Autoselect device"}
                                          << "Autoselect device";
        QTest::newRow("stored device reported") << reported << "pulse/sink-b"
                                                << QStringList{"Speakers", "pulse/sink-b"} << "pulse/sink-b";
        QTest::newRow("stored device gone") << reported << "alsa/usb" << QStringList{"Speakers", "pulse/sink-b"}
                                            << "Speakers";
    }
    // shownDevice gets the reported list as well as the stored name, because what is shown depends
    // on which devices are present.
    void devices() {
        QFETCH(Devices, reported);
        QFETCH(QString, stored);
        const QVariantList items = AudioOutputChoices::deviceItemList(reported);
        QTEST(labels(items), "items");
        QTEST(triggerText(items, AudioOutputChoices::shownDevice(reported, stored),
                          QStringLiteral("Autoselect device")),
              "shown");
    }

    // The store is written before the output is built, so load() reads "alsa/usb". No device has
    // been reported yet, so the choices show "auto", while both the output and the store keep the
    // stored name: showing the fallback writes nothing back.
    void goneDeviceLeavesTheStoreAlone() {
        ServiceRegistry::get<SettingsStore>()->setValue(QStringLiteral("audioDevice"), QStringLiteral("alsa/usb"));
        AudioOutput output;
        output.load();
        AudioOutputChoices choices;
        choices.setOutput(&output);
        QCOMPARE(choices.deviceValue(), QStringLiteral("auto"));
        QCOMPARE(output.device(), QStringLiteral("alsa/usb"));
        QCOMPARE(ServiceRegistry::get<SettingsStore>()->value(QStringLiteral("audioDevice")).toString(),
                 QStringLiteral("alsa/usb"));
    }

    // Each row pairs the label the trigger should show with the notation that is chosen and
    // stored.
    void channels_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("notation");
        QTest::newRow("auto") << "Auto" << "auto";
        QTest::newRow("mono") << "Mono" << "mono";
        QTest::newRow("stereo") << "Stereo" << "stereo";
        QTest::newRow("2.1") << "2.1" << "2.1";
        // libmpv's own "4.0" is not quadraphonic.
        QTest::newRow("quadraphonic") << "4.0" << "quad";
        QTest::newRow("5.1") << "5.1" << "5.1";
        QTest::newRow("7.1") << "7.1" << "7.1";
    }
    // The inner block destroys the first output and its choices before the second engine loads, so
    // the second check can only pass through the store. A fresh engine already shows "auto", so
    // choosing it emits no channelsChanged, while each other notation emits exactly once.
    void channels() {
        QFETCH(QString, label);
        QFETCH(QString, notation);
        {
            AudioOutput output;
            output.load();
            AudioOutputChoices choices;
            choices.setOutput(&output);
            QSignalSpy shown(&choices, &AudioOutputChoices::channelsChanged);
            choices.chooseChannels(notation);
            QCOMPARE(triggerText(choices.channelItems(), choices.channelValue(), "Auto"), label);
            QCOMPARE(shown.size(), notation == QLatin1String("auto") ? 0 : 1);
        }
        // A fresh engine reads the choice back from the store.
        AudioOutput reloaded;
        reloaded.load();
        AudioOutputChoices choices;
        choices.setOutput(&reloaded);
        QCOMPARE(triggerText(choices.channelItems(), choices.channelValue(), "Auto"), label);
    }

    // "4.0" is a label, not a stored notation, so it counts as unknown and shows "auto", as an
    // empty value does.
    void unknownChannelsShowAuto() {
        QCOMPARE(AudioOutputChoices::shownChannels(QStringLiteral("4.0")), QStringLiteral("auto"));
        QCOMPARE(AudioOutputChoices::shownChannels(QString()), QStringLiteral("auto"));
    }

    // Zero stands for the automatic rate; 22050 has no item in the list.
    void sampleRates_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("automatic") << qint64(0) << "Auto";
        QTest::newRow("44.1 kHz") << qint64(44100) << "44.1 kHz";
        // Not offered: shows Auto while the stored rate stays in force.
        QTest::newRow("22050") << qint64(22050) << "Auto";
    }
    // The shown value is checked against the static item list, with "Auto" as the placeholder, so
    // a rate without an item falls back to that text.
    void sampleRates() {
        QFETCH(qint64, stored);
        QTEST(triggerText(AudioOutputChoices::sampleRateItemList(), AudioOutputChoices::shownSampleRate(stored),
                          "Auto"),
              "shown");
    }

    // The first block writes a rate and a driver, then drops its engine; the reloaded engine must
    // read both back from the store. Choosing "auto" then leaves an empty driver, which a third
    // engine reads as QString().
    void choicesAreStored() {
        {
            AudioOutput output;
            output.load();
            AudioOutputChoices choices;
            choices.setOutput(&output);
            choices.chooseSampleRate(96000);
            choices.chooseDriver(QStringLiteral("pulse"));
            QCOMPARE(output.sampleRate(), 96000);
        }
        AudioOutput reloaded;
        reloaded.load();
        QCOMPARE(reloaded.sampleRate(), 96000);
        QCOMPARE(reloaded.driver(), QStringLiteral("pulse"));
        AudioOutputChoices choices;
        choices.setOutput(&reloaded);
        // "auto" is stored as the empty driver: the player's own choice.
        choices.chooseDriver(QStringLiteral("auto"));
        AudioOutput again;
        again.load();
        QCOMPARE(again.driver(), QString());
    }
};

// Builds main() on a QCoreApplication, which is enough here because the tests use no widgets or
// windows.
QTEST_GUILESS_MAIN(TestAudioOutputChoices)
#include "test_audio_output_choices.moc"
