#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// A playable address for libmpv, with the user agent it must send when the
// source requires one.
struct ResolvedStream {
    QString url;
    std::optional<QString> userAgent;
    bool operator==(const ResolvedStream&) const = default;
};

// What the library stores with a stream track.
struct StreamMeta {
    QString title;
    std::optional<QString> artist;
    std::optional<int> durationSec; // whole seconds
    std::optional<QByteArray> artwork;
};

// One video of an online playlist, ready to become a stream track.
struct PlaylistVideoEntry {
    QString artist;
    std::optional<int> durationSec;
    QString thumbnailUrl;
    QString title;
    QString url; // the video's canonical watch address
};

struct PlaylistFetchResult {
    QString title;
    QList<PlaylistVideoEntry> videos; // in playlist order
};

Q_DECLARE_METATYPE(ResolvedStream)
Q_DECLARE_METATYPE(StreamMeta)
Q_DECLARE_METATYPE(PlaylistFetchResult)
