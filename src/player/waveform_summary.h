#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QVector>
#include <QtQml/qqmlregistration.h>

#include <memory>

// Per bucket a minimum, a maximum and a filled flag (non-zero once computed).
struct WaveformData {
    QVector<float> min;
    QVector<float> max;
    QByteArray filled;
    int size() const { return int(min.size()); }
};

// An immutable snapshot of a file's waveform, as C++ and QML read it. Copies
// share the buckets. Two summaries are equal when they are the same snapshot
// (or both empty): the tap publishes a new snapshot whenever buckets fill in,
// so an equal summary means nothing changed and nobody need redraw.
class WaveformSummary {
    Q_GADGET
    QML_VALUE_TYPE(waveformSummary)
    Q_PROPERTY(bool available READ available)
    Q_PROPERTY(int size READ size)
    Q_PROPERTY(QList<float> minimums READ minimums)
    Q_PROPERTY(QList<float> maximums READ maximums)
public:
    WaveformSummary() = default;
    WaveformSummary(std::shared_ptr<const WaveformData> data) : _data(std::move(data)) {}

    explicit operator bool() const { return bool(_data); }
    const WaveformData* operator->() const { return _data.get(); }
    const WaveformData& operator*() const { return *_data; }
    void reset() { _data.reset(); }
    bool operator==(const WaveformSummary& other) const { return _data == other._data; }

    bool available() const { return bool(_data); }
    int size() const { return _data ? _data->size() : 0; }
    QList<float> minimums() const { return _data ? _data->min : QList<float>{}; }
    QList<float> maximums() const { return _data ? _data->max : QList<float>{}; }
    // Out-of-range buckets read as silent and not yet computed.
    Q_INVOKABLE float minAt(int bucket) const;
    Q_INVOKABLE float maxAt(int bucket) const;
    Q_INVOKABLE bool filledAt(int bucket) const;

private:
    std::shared_ptr<const WaveformData> _data;
};
