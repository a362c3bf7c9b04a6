#pragma once

#include "state/enums.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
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

// The FFmpeg time-out of one audio check: a hung decode or a stalled mount
// must not hold the worker for ever.
struct TagWriteTimeouts {
    int checksumMs = 120000;
};

struct WriteResult {
    Sonavell::WriteStatus status = Sonavell::WriteStatus::failed;
    // The detail of a failure, for the debug log.
    std::optional<QString> message;
    // Why the file was not written, or not wholly, in the words the closing
    // toast uses (see WriteReasons).
    std::optional<QString> reason;

    bool operator==(const WriteResult&) const = default;
};

// The reasons a write gives.
struct WriteReasons {
    static QString missing() { return QStringLiteral("the file is missing"); }
    static QString readOnly() { return QStringLiteral("the file is read-only"); }
    static QString cannotWrite() { return QStringLiteral("this file's tags cannot be written"); }
    static QString audioWouldChange() { return QStringLiteral("not edited: the audio would change"); }
    static QString otherTagsWouldChange() { return QStringLiteral("not edited: other tags would change"); }
    static QString notReplaced() { return QStringLiteral("the file could not be replaced"); }
    static QString backupKept() {
        return QStringLiteral("not edited: a backup of an earlier edit is kept beside it");
    }
    // Written, but these fields do not read back as asked.
    static QString notKept(const QStringList& fields) {
        return QStringLiteral("not kept by this format: ") + fields.join(QStringLiteral(", "));
    }
};

Q_DECLARE_METATYPE(TagWriteRequest)
Q_DECLARE_METATYPE(WriteResult)
