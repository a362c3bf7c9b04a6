// The chromagram and key classifier, driven directly.

#include "key_test_signals.h"
#include "keyfinder.h"

#include <QtTest>

#include <algorithm>
#include <numeric>

using namespace KeyTestSignals;

namespace {

// Builds the library's audio object from the slice of interleaved samples that starts at `from`.
// Frame rate and channel count are set before any sample is written. `count` is clipped to what
// remains, so the default means "to the end": with 10 samples and from = 7, count becomes 3.
KeyFinder::AudioData audioOf(const std::vector<float>& samples, unsigned rate, unsigned channels,
                             std::size_t from = 0, std::size_t count = std::size_t(-1)) {
    count = std::min(count, samples.size() - from);
    KeyFinder::AudioData audio;
    audio.setFrameRate(rate);
    audio.setChannels(channels);
    // Space is reserved for `count` samples, not frames, so `setSample` below indexes individual
    // interleaved samples from 0.
    audio.addToSampleCount(static_cast<unsigned>(count));
    for (std::size_t i = 0; i < count; ++i)
        audio.setSample(static_cast<unsigned>(i), samples[from + i]);
    return audio;
}

// The hop count and the chroma summed into one 72-band vector, which is enough to compare two
// runs.
struct Result {
    unsigned hops = 0;
    std::vector<double> chroma;
};

// Without chunk sizes, all audio goes to the finder in one call. Otherwise the sizes are taken in
// turn, cycling, until the samples run out, and the last slice is clipped by `audioOf`. Sizes
// count interleaved samples, so odd sizes split stereo frames. Example: {4093, 1, 70000} on 100000
// samples feeds 4093, 1, 70000, 4093, 1, then the remaining 21812.
Result chromagramOf(const std::vector<float>& samples, unsigned rate, unsigned channels,
                    const std::vector<std::size_t>& chunkSizes = {}) {
    KeyFinder::KeyFinder finder;
    KeyFinder::Workspace workspace;
    if (chunkSizes.empty()) {
        finder.progressiveChromagram(audioOf(samples, rate, channels), workspace);
    } else {
        std::size_t at = 0, chunk = 0;
        while (at < samples.size()) {
            const std::size_t n = chunkSizes[chunk++ % chunkSizes.size()];
            finder.progressiveChromagram(audioOf(samples, rate, channels, at, n), workspace);
            at += n;
        }
    }
    // Closes the workspace after the last piece. The misuse test shows that feeding it again
    // afterwards throws.
    finder.finalChromagram(workspace);
    return {workspace.chromagram->getHops(), workspace.chromagram->collapseToOneHop()};
}

// `max_element` returns the first maximum, so a tie picks the lowest band.
int loudestBand(const std::vector<double>& chroma) {
    return int(std::max_element(chroma.begin(), chroma.end()) - chroma.begin());
}

double total(const std::vector<double>& chroma) {
    return std::accumulate(chroma.begin(), chroma.end(), 0.0);
}

// A chroma vector with energy on the given pitch classes (counted from C) in
// every octave.
std::vector<double> pitchClassChroma(const std::vector<int>& pitchClasses) {
    // 72 bands are six octaves of twelve, band o*12+pc. Repeated entries add again, so a pitch
    // class listed twice weighs 2 in every octave.
    std::vector<double> chroma(72, 0.0);
    for (int o = 0; o < 6; ++o)
        for (int pc : pitchClasses)
            chroma[o * 12 + pc] += 1.0;
    return chroma;
}

} // namespace

class TestKeyFinder : public QObject {
    Q_OBJECT

private slots:
    // One row per key index, 0 to 23. Even indices are major and odd ones are minor, as `key % 2`
    // below reads them.
    void profileTurnedToEachKeyIsThatKey_data() {
        QTest::addColumn<int>("key");
        for (int key = 0; key < 24; ++key)
            QTest::addRow("key %d", key) << key;
    }
    void profileTurnedToEachKeyIsThatKey() {
        QFETCH(int, key);
        const bool minor = key % 2 == 1;
        const auto& profile = minor ? KeyFinder::toneProfileMinor() : KeyFinder::toneProfileMajor();
        // Tonic of key index k is k/2 semitones above A; A is pitch class 9 counted from C.
        const int tonic = (9 + key / 2) % 12;
        // The profile's index is relative to the tonic and is rotated onto absolute bands.
        // Example: key 5 is minor with tonic (9 + 2) % 12 = 11, so profile entry o*12+0 goes to
        // band o*12+11.
        std::vector<double> chroma(72);
        for (int o = 0; o < 6; ++o)
            for (int p = 0; p < 12; ++p)
                chroma[o * 12 + (tonic + p) % 12] = profile[o * 12 + p];
        KeyFinder::KeyFinder finder;
        // The arguments are the chroma, then the major profile, then the minor profile. The
        // returned key is cast to int to compare with the row's index.
        QCOMPARE(int(finder.keyOfChromaVector(chroma, KeyFinder::toneProfileMajor(),
                                              KeyFinder::toneProfileMinor())),
                 key);
    }

    void scalesAreTheirKeys_data() {
        QTest::addColumn<std::vector<int>>("pitchClasses");
        QTest::addColumn<int>("key");
        // Scale tones counted from C, tonic triad doubled.
        QTest::newRow("C major") << std::vector<int>{0, 0, 2, 4, 4, 5, 7, 7, 9, 11}
                                 << int(KeyFinder::C_MAJOR);
        QTest::newRow("A minor") << std::vector<int>{9, 9, 11, 0, 0, 2, 4, 4, 5, 8}
                                 << int(KeyFinder::A_MINOR);
        QTest::newRow("G major") << std::vector<int>{7, 7, 9, 11, 11, 0, 2, 2, 4, 6}
                                 << int(KeyFinder::G_MAJOR);
        // The expected enum is the flat spelling of the same pitch classes.
        QTest::newRow("F sharp minor")
            << std::vector<int>{6, 6, 8, 9, 9, 11, 1, 1, 2, 5} << int(KeyFinder::G_FLAT_MINOR);
        QTest::newRow("E flat major")
            << std::vector<int>{3, 3, 5, 7, 7, 8, 10, 10, 0, 2} << int(KeyFinder::E_FLAT_MAJOR);
    }
    void scalesAreTheirKeys() {
        QFETCH(std::vector<int>, pitchClasses);
        QFETCH(int, key);
        KeyFinder::KeyFinder finder;
        QCOMPARE(int(finder.keyOfChromaVector(pitchClassChroma(pitchClasses), KeyFinder::toneProfileMajor(),
                                              KeyFinder::toneProfileMinor())),
                 key);
    }

    void silenceAndTies() {
        KeyFinder::KeyFinder finder;
        const std::vector<double> zeros(72, 0.0);
        QCOMPARE(int(finder.keyOfChromaVector(zeros, KeyFinder::toneProfileMajor(),
                                              KeyFinder::toneProfileMinor())),
                 int(KeyFinder::SILENCE));
        // Every candidate scores the same: the first in key order stays.
        const std::vector<double> flat(72, 1.0);
        // With a flat chroma and flat profiles every key scores alike, and the earliest key in
        // index order is kept.
        QCOMPARE(int(finder.keyOfChromaVector(flat, flat, flat)), int(KeyFinder::A_MAJOR));
        // Minor alone fits perfectly for every tonic: the first minor key.
        QCOMPARE(int(finder.keyOfChromaVector(flat, zeros, flat)), int(KeyFinder::A_MINOR));
    }

    // Each of the three vectors must have all 72 bands. A 12-band vector in any position throws.
    void vectorsOfTheWrongLengthAreRejected() {
        KeyFinder::KeyFinder finder;
        const std::vector<double> good(72, 1.0), shortOne(12, 1.0);
        QVERIFY_THROWS_EXCEPTION(KeyFinder::Exception, finder.keyOfChromaVector(shortOne, good, good));
        QVERIFY_THROWS_EXCEPTION(KeyFinder::Exception, finder.keyOfChromaVector(good, shortOne, good));
        QVERIFY_THROWS_EXCEPTION(KeyFinder::Exception, finder.keyOfChromaVector(good, good, shortOne));
    }

    void decimationFactor_data() {
        QTest::addColumn<unsigned>("rate");
        QTest::addColumn<unsigned>("factor");
        QTest::newRow("44100") << 44100u << 10u;
        QTest::newRow("48000") << 48000u << 11u;
        QTest::newRow("22050") << 22050u << 5u;
        QTest::newRow("96000") << 96000u << 22u;
        // Low rates are not decimated at all: the factor is clamped to at least 1.
        QTest::newRow("8000 never below one") << 8000u << 1u;
        QTest::newRow("1 Hz") << 1u << 1u;
    }
    void decimationFactor() {
        QFETCH(unsigned, rate);
        QFETCH(unsigned, factor);
        QCOMPARE(KeyFinder::KeyFinder::decimationFactor(rate), factor);
    }

    // Hops = one per started 4096 decimated samples, the last frames zero-padded.
    void hopCount_data() {
        QTest::addColumn<unsigned>("rate");
        QTest::addColumn<int>("frames");
        QTest::addColumn<unsigned>("hops");
        // Worked with factor 10 at 44100: 40960 frames give 4096 decimated samples and 1 hop.
        // 40961 gives 4097 and 2 hops. 163840 gives 16384, exactly 4 hops. 44000 gives 4400, which
        // starts a second hop.
        QTest::newRow("no audio") << 44100u << 0 << 0u;
        QTest::newRow("one sample") << 44100u << 1 << 1u;
        QTest::newRow("44100: 4096 decimated") << 44100u << 40960 << 1u;
        QTest::newRow("44100: 4097 decimated") << 44100u << 40961 << 2u;
        QTest::newRow("44100: one whole frame") << 44100u << 163840 << 4u;
        QTest::newRow("44100: one frame and one sample") << 44100u << 163841 << 5u;
        QTest::newRow("44100: 0.99 s") << 44100u << 44000 << 2u;
        // At 48000 the factor is 11, so 45056 frames decimate to exactly 4096 samples.
        QTest::newRow("48000: 4096 decimated") << 48000u << 45056 << 1u;
        QTest::newRow("48000: 4097 decimated") << 48000u << 45057 << 2u;
        // Factor 1 leaves 4097 samples, which start a second hop.
        QTest::newRow("8000: undecimated") << 8000u << 4097 << 2u;
    }
    void hopCount() {
        QFETCH(unsigned, rate);
        QFETCH(int, frames);
        QFETCH(unsigned, hops);
        const auto samples = tones({440.0}, frames, int(rate));
        QCOMPARE(chromagramOf(samples, rate, 1).hops, hops);
        // The same count whether the audio comes at once or piece by piece.
        QCOMPARE(chromagramOf(samples, rate, 1, {4093, 1, 70000}).hops, hops);
    }

    void toneLandsInItsBand_data() {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<unsigned>("rate");
        QTest::addColumn<int>("band");
        // A band is the number of semitones above C1. A4 is 3 octaves plus 9 semitones above it,
        // which gives 45, and B6 is the last band, 71.
        QTest::newRow("C1, lowest band") << 32.7031956625748 << 44100u << 0;
        QTest::newRow("A1") << 55.0 << 44100u << 9;
        QTest::newRow("C4") << 261.6255653005986 << 44100u << 36;
        QTest::newRow("A4") << 440.0 << 44100u << 45;
        QTest::newRow("A4 at 48000") << 440.0 << 48000u << 45;
        QTest::newRow("E5 at 22050") << 659.2551138257398 << 22050u << 52;
        QTest::newRow("A6") << 1760.0 << 44100u << 69;
        QTest::newRow("B6, highest band") << 1975.533205024496 << 44100u << 71;
    }
    void toneLandsInItsBand() {
        QFETCH(double, frequency);
        QFETCH(unsigned, rate);
        QFETCH(int, band);
        // Three seconds of a single mono tone at the row's rate.
        const auto result = chromagramOf(tones({frequency}, 3 * rate, int(rate)), rate, 1);
        QCOMPARE(loudestBand(result.chroma), band);
    }

    void channelsAreMixedDown() {
        // Left A4, right E5: both land in the mono chroma.
        const int rate = 44100;
        const auto left = tones({440.0}, 2 * rate, rate), right = tones({659.2551138257398}, 2 * rate, rate);
        std::vector<float> stereo;
        // Interleaves left and right frames as L, R, L, R for a two-channel stream.
        for (std::size_t i = 0; i < left.size(); ++i) {
            stereo.push_back(left[i]);
            stereo.push_back(right[i]);
        }
        const auto chroma = chromagramOf(stereo, rate, 2).chroma;
        std::vector<double> others = chroma;
        // With both tone bands zeroed, `others` holds the strongest stray band. Each tone must
        // beat it tenfold.
        others[45] = others[52] = 0.0;
        QVERIFY(chroma[45] > 10 * *std::max_element(others.begin(), others.end()));
        QVERIFY(chroma[52] > 10 * *std::max_element(others.begin(), others.end()));
    }

    void toneAboveTheBandsIsFilteredBeforeDecimation() {
        // 3500 Hz would fold to 910 Hz at the decimated rate of 4410 Hz.
        const int rate = 44100;
        const double above = total(chromagramOf(tones({3500.0}, 3 * rate, rate), rate, 1).chroma);
        const double inside = total(chromagramOf(tones({910.0}, 3 * rate, rate), rate, 1).chroma);
        // At 44100 the factor is 10, so the decimated rate is 4410 Hz with a Nyquist limit of 2205
        // Hz. An unfiltered 3500 Hz tone would alias to 4410 - 3500 = 910 Hz. Its energy must stay
        // under 1% of a genuine 910 Hz tone's.
        QVERIFY2(above < 0.01 * inside, qPrintable(QString("%1 vs %2").arg(above).arg(inside)));
    }

    void piecewiseInputGivesTheSameChromagram_data() {
        QTest::addColumn<std::vector<std::size_t>>("chunks");
        QTest::newRow("single samples then large") << std::vector<std::size_t>{1, 1, 1, 100000};
        QTest::newRow("odd sizes splitting frames") << std::vector<std::size_t>{3, 4097, 8191};
        QTest::newRow("one decimation step") << std::vector<std::size_t>{20};
        // Each 8192-sample block holds 4096 stereo frames.
        QTest::newRow("blocks of 8192") << std::vector<std::size_t>{8192};
    }
    void piecewiseInputGivesTheSameChromagram() {
        QFETCH(std::vector<std::size_t>, chunks);
        const int rate = 44100;
        auto samples = chord({57, 60, 64}, 1.5, rate, 2);
        append(samples, chord({50, 62, 65}, 1.3, rate, 2));
        const Result whole = chromagramOf(samples, rate, 2);
        const Result pieces = chromagramOf(samples, rate, 2, chunks);
        QCOMPARE(pieces.hops, whole.hops);
        // Bands agree to 1e-9 relative, with an absolute floor of 1e-9 near zero. Splitting may
        // reorder floating-point sums, so an exact match is not required.
        for (int b = 0; b < 72; ++b)
            QVERIFY2(std::abs(pieces.chroma[b] - whole.chroma[b]) <= 1e-9 * (1.0 + std::abs(whole.chroma[b])),
                     qPrintable(QString("band %1").arg(b)));
    }

    void emptyChromagram() {
        KeyFinder::KeyFinder finder;
        KeyFinder::Workspace workspace;
        // Finishing without any audio is allowed and yields no hops and all-zero bands.
        finder.finalChromagram(workspace);
        QCOMPARE(workspace.chromagram->getHops(), 0u);
        QCOMPARE(workspace.chromagram->collapseToOneHop(), std::vector<double>(72, 0.0));
    }

    void silentAudioHasHopsButNoKey() {
        // One second at 44100 decimates to 4410 samples, so hops exist while every band stays
        // zero, which classifies as `SILENCE`.
        const auto result = chromagramOf(std::vector<float>(44100, 0.0f), 44100, 1);
        QVERIFY(result.hops > 0);
        KeyFinder::KeyFinder finder;
        QCOMPARE(int(finder.keyOfChromaVector(result.chroma, KeyFinder::toneProfileMajor(),
                                              KeyFinder::toneProfileMinor())),
                 int(KeyFinder::SILENCE));
    }

    void misuseIsReported() {
        KeyFinder::AudioData audio;
        QVERIFY_THROWS_EXCEPTION(KeyFinder::Exception, audio.setChannels(0));
        QVERIFY_THROWS_EXCEPTION(KeyFinder::Exception, audio.setFrameRate(0));
        audio.addToSampleCount(2);
        // With a sample count of 2, valid indices are 0 and 1, so index 2 throws.
        QVERIFY_THROWS_EXCEPTION(KeyFinder::Exception, audio.setSample(2, 0.5));

        KeyFinder::KeyFinder finder;
        KeyFinder::Workspace workspace;
        // No frame rate or channel count set.
        QVERIFY_THROWS_EXCEPTION(KeyFinder::Exception, finder.progressiveChromagram(audio, workspace));
        // A workspace keeps the format it started with.
        finder.progressiveChromagram(audioOf(std::vector<float>(100, 0.1f), 44100, 1), workspace);
        QVERIFY_THROWS_EXCEPTION(
            KeyFinder::Exception,
            finder.progressiveChromagram(audioOf(std::vector<float>(100), 48000, 1), workspace));
        finder.finalChromagram(workspace);
        QVERIFY_THROWS_EXCEPTION(
            KeyFinder::Exception,
            finder.progressiveChromagram(audioOf(std::vector<float>(100), 44100, 1), workspace));
    }
};

// The tests need no GUI application object.
QTEST_GUILESS_MAIN(TestKeyFinder)
#include "test_keyfinder.moc"
