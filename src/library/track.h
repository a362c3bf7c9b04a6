#pragma once

#include "library/sqlite.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A change-set entry: absent (the column is left alone) or present. For an
// optional column a present entry may hold an empty optional, which writes NULL.
template <class T> struct Value {
    bool present = false;
    T value{};

    static Value absent() { return {}; }
    static Value of(T v) { return {true, std::move(v)}; }
    bool operator==(const Value&) const = default;
};

struct TracksCompanion;

// One row of `tracks`. Rows in memory never hold the cover image: `hasArtwork`
// says whether the row has one and `artworkRevision` changes whenever it is
// replaced during the run, so image caches keyed by it refresh. The bytes are
// read on demand with AppDatabase::getArtwork.
struct Track {
    qint64 id = 0;
    QString path;
    std::optional<QString> title;
    std::optional<QString> album;
    std::optional<QString> artist;
    std::optional<QString> genre;
    std::optional<QString> trackKey;
    std::optional<double> tempo;
    std::optional<int> year;
    bool hasArtwork = false;
    quint32 artworkRevision = 0;
    std::optional<int> sortOrder;
    bool isFavorite = false;
    std::optional<int> duration;
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::optional<QString> composer;
    std::optional<QString> comment;
    std::optional<int> sampleRate;
    std::optional<int> bitrate;
    qint64 playCount = 0;
    bool isVideo = false;
    bool isAdHoc = false;

    bool operator==(const Track&) const = default;

    // A copy with every present entry of the change set applied. Present
    // artwork sets hasArtwork and gives the copy a fresh revision.
    Track copyWithCompanion(const TracksCompanion& changes) const;
    QJsonObject toJson() const;
    QString toString() const;

    // A revision no other artwork of this run has had.
    static quint32 nextArtworkRevision();
};
size_t qHash(const Track& track, size_t seed = 0);

struct QueueEntry {
    qint64 id = 0;
    QString trackPath;
    qint64 position = 0;
    bool operator==(const QueueEntry&) const = default;
    QString toString() const;
};

struct Playlist {
    qint64 id = 0;
    QString name;
    std::optional<int> sortOrder;
    bool operator==(const Playlist&) const = default;
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const Playlist& playlist, size_t seed = 0);

struct PlaylistTrack {
    qint64 playlistId = 0;
    QString trackPath;
    qint64 position = 0;
    bool operator==(const PlaylistTrack&) const = default;
    QString toString() const;
};

// (SQL column name, value) pairs of the present entries, in column order.
using ColumnMap = QList<std::pair<const char*, sql::Value>>;

struct TracksCompanion {
    Value<qint64> id;
    Value<QString> path;
    Value<std::optional<QString>> title;
    Value<std::optional<QString>> album;
    Value<std::optional<QString>> artist;
    Value<std::optional<QString>> genre;
    Value<std::optional<QString>> trackKey;
    Value<std::optional<double>> tempo;
    Value<std::optional<int>> year;
    Value<std::optional<QByteArray>> artwork;
    Value<std::optional<int>> sortOrder;
    Value<bool> isFavorite;
    Value<std::optional<int>> duration;
    Value<std::optional<int>> trackNumber;
    Value<std::optional<int>> discNumber;
    Value<std::optional<QString>> composer;
    Value<std::optional<QString>> comment;
    Value<std::optional<int>> sampleRate;
    Value<std::optional<int>> bitrate;
    Value<qint64> playCount;
    Value<bool> isVideo;
    Value<bool> isAdHoc;

    // The insert form: `path` given; id, sortOrder, isFavorite and playCount
    // absent so the key and the column defaults apply.
    static TracksCompanion insert(const QString& path);

    bool operator==(const TracksCompanion&) const = default;
    bool isEmpty() const { return toColumns().isEmpty(); }
    ColumnMap toColumns() const;
    QString toString() const;
};

struct QueueEntriesCompanion {
    Value<qint64> id;
    Value<QString> trackPath;
    Value<qint64> position;
    static QueueEntriesCompanion insert(const QString& trackPath, qint64 position);
    bool operator==(const QueueEntriesCompanion&) const = default;
    ColumnMap toColumns() const;
};

struct PlaylistsCompanion {
    Value<qint64> id;
    Value<QString> name;
    Value<std::optional<int>> sortOrder;
    bool operator==(const PlaylistsCompanion&) const = default;
    ColumnMap toColumns() const;
};

struct PlaylistTracksCompanion {
    Value<qint64> playlistId;
    Value<QString> trackPath;
    Value<qint64> position;
    Value<qint64> rowid;
    bool operator==(const PlaylistTracksCompanion&) const = default;
    ColumnMap toColumns() const;
};
