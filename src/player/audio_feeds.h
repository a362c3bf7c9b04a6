/*
 * Value types shared by the players, the analysis tap and their consumers: feed payloads, output
 * devices, spectrum, crossfeed and effect settings, and what a player opens. The
 * Q_DECLARE_METATYPE lines let frames, blocks and devices travel through QVariant and queued
 * signals.
 */
#pragma once

#include "player/waveform_summary.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>

// 128 band magnitudes from 0 to 1.
struct SpectrumFrame {
    QVector<float> bands;
};

// Interleaved 32-bit float output samples.
struct PcmBlock {
    qint64 timestampUs = 0;
    int sampleRate = 0;
    int channels = 0;
    QVector<float> samples;
};


struct AudioOutputDevice {
    QString name;        // passed back to select it; "auto" lets the player choose
    QString description; // the label
    bool operator==(const AudioOutputDevice&) const = default;
};

struct SpectrumSettings {
    // Samples per transform; the tap keeps this many of the newest mono samples.
    int fftSize = 4096;
    int bands = 128;
    double minFrequency = 35.0;
    double maxFrequency = 20000.0;
    enum class Window { blackmanHarris, hann } window = Window::blackmanHarris;
    // Milliseconds between the tap's wakeups while it runs; values below 1 act as 1.
    int emitIntervalMs = 8;
    double attack = 0.85;
    double release = 0.15;
    double floorDb = -80.0;
    double ceilingDb = -10.0;
    int overlap = 4;
};

// What a player opens.
struct MediaDescription {
    QString uri;
    // Header name and value pairs, kept in order.
    QList<std::pair<QString, QString>> httpHeaders;
    std::optional<qint64> httpChunkSize;
};

struct CrossfeedSettings {
    int blockSize = 0;
    double levelIn = 0.9;
    double levelOut = 1.0;
    double range = 0.5;
    double slope = 0.5;
    double strength = 0.35;
};

struct AudioEffects {
    QStringList customFilters;
    std::optional<CrossfeedSettings> crossfeed;
};

Q_DECLARE_METATYPE(SpectrumFrame)
Q_DECLARE_METATYPE(PcmBlock)
Q_DECLARE_METATYPE(AudioOutputDevice)
