#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// What a run measures: the tempo or the key.
enum class AnalysisMode { tempo, key };

// The outcome of analysing one path: a tempo, a key (a Camelot code), or
// neither when the analysis found nothing.
struct BpmResult {
    QString path;
    std::optional<double> bpm;
    std::optional<QString> key;
};

Q_DECLARE_METATYPE(BpmResult)
