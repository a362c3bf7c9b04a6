#pragma once

#include "state/enums.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

// Field name (title, artist, album, genre, year, trackNumber, discNumber,
// composer, comment) -> new value, in edit order. A null value clears the tag.
using TagMap = QList<QPair<QString, QVariant>>;

// One request to the tag-writing worker.
struct TagWriteRequest {
    QString ffmpeg;
    QString path;
    TagMap tags;
    std::optional<QByteArray> artwork;
    bool artworkPresent = false;
};

// FFmpeg time-outs of one write: a hung decode or a stalled mount must not
// hold the worker for ever.
struct TagWriteTimeouts {
    int checksumMs = 120000;
    int rewriteMs = 300000;
};

struct WriteResult {
    Sonavell::WriteStatus status = Sonavell::WriteStatus::failed;
    std::optional<QString> message;

    bool operator==(const WriteResult&) const = default;
};

Q_DECLARE_METATYPE(TagWriteRequest)
Q_DECLARE_METATYPE(WriteResult)
