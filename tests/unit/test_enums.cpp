/*
 * Checks the text forms the enums header gives: qualified "Type.value" names, display labels,
 * accent labels and colours, and the lookup of value names, which is case-sensitive and yields
 * nothing for unknown or empty text.
 */
#include "state/enums.h"

#include <QTest>

using namespace Sonavell;

class TestEnums : public QObject {
    Q_OBJECT
private slots:
    void textForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("repeat") << Enums::textForm(RepeatMode::all) << "RepeatMode.all";
        // StreamKind is built from the number 4 and must still read as "stream", so reordering
        // that enum breaks this row.
        QTest::newRow("stream kind keeps its order") << Enums::textForm(StreamKind(4)) << "StreamKind.stream";
        QTest::newRow("player state") << Enums::textForm(AudioPlayerState::stopped) << "AudioPlayerState.stopped";
        QTest::newRow("spectrum label") << Enums::spectrumLabel(SpectrumType::peakHold) << "Peak Hold";
    }
    void textForms() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void accentLabelsRoundTrip() {
        for (const auto& p : Enums::accentPresets)
            QCOMPARE(Enums::accentFromLabel(QString::fromLatin1(p.label)), std::optional(p.value));
        QCOMPARE(Enums::accentFromLabel("acidLime"), std::nullopt); // the label, not the value name, is stored
        QCOMPARE(Enums::accentColor(AccentColors::white), QColor(0xAF, 0xAF, 0xAF));
    }

    void unknownValueNameIsAbsent() {
        QCOMPARE(Enums::fromValueName<RepeatMode>("one"), std::optional(RepeatMode::one));
        // Matching is exact: a different case or an empty name gives no value rather than a
        // default.
        QCOMPARE(Enums::fromValueName<RepeatMode>("One"), std::nullopt);
        QCOMPARE(Enums::fromValueName<RepeatMode>(""), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestEnums)
#include "test_enums.moc"
