/*
 * Gives the library's row types (tracks, queue entries, playlists, playlist tracks) their JSON,
 * debug-text and hash forms, and their companions a way to become column maps. A companion holds
 * one Value per column, and only the Values marked present are applied or written, so a partial
 * update touches just the columns it sets. Small templates in the anonymous namespace handle the
 * per-type conversions, with std::optional mapping to JSON null, the text "null" or an SQL NULL.
 * copyWithCompanion applies a companion to a copy of a Track in memory, giving it the same result
 * that writing the companion would give.
 */
#include "library/track.h"

#include <QHash>
#include <QJsonValue>
#include <QStringList>

#include <atomic>

namespace {

// ---------------------------------------------------------------- formatting

template <class T> QJsonValue jsonOf(const T& v) {
    // QString and bool map to their JSON types; every other type becomes a JSON double.
    if constexpr (std::is_same_v<T, QString>)
        return v;
    else if constexpr (std::is_same_v<T, bool>)
        return v;
    else
        return QJsonValue(double(v));
}
template <class T> QJsonValue jsonOf(const std::optional<T>& v) {
    return v ? jsonOf(*v) : QJsonValue();
}

// Blobs are shown only by length, as "<N bytes>", so debug text never dumps binary data.
template <class T> QString textOf(const T& v) {
    if constexpr (std::is_same_v<T, QString>)
        return v;
    else if constexpr (std::is_same_v<T, bool>)
        return v ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_same_v<T, QByteArray>)
        return QStringLiteral("<%1 bytes>").arg(v.size());
    else
        return QString::number(v);
}
template <class T> QString textOf(const std::optional<T>& v) {
    return v ? textOf(*v) : QStringLiteral("null");
}
// Keeps "set to null" apart from "not set": a present nullopt prints as "Value(null)".
template <class T> QString textOf(const Value<T>& v) {
    return v.present ? QStringLiteral("Value(%1)").arg(textOf(v.value)) : QStringLiteral("Value.absent()");
}

// Builds text such as "Track(id: 5, path: /a.mp3, title: null)" from the fields in the order they
// were added.
struct Joiner {
    QString name;
    QStringList parts;
    template <class T> Joiner& add(const char* field, const T& v) {
        parts << QLatin1String(field) + QStringLiteral(": ") + textOf(v);
        return *this;
    }
    QString str() const {
        return name + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
};

template <class T> size_t hashOne(const T& v, size_t seed) {
    if constexpr (std::is_same_v<T, double>)
        return qHash(v, seed);
    else
        return qHash(v, seed);
}
template <class T> size_t hashOne(const std::optional<T>& v, size_t seed) {
    // A present value is hashed under a seed that differs from the one used for an absent value,
    // so nullopt and a present zero usually hash apart.
    return v ? hashOne(*v, seed ^ 0x9e37u) : qHash(0, seed);
}
// Each value is hashed with seed 0 and then mixed into the running seed with shifts, so the result
// depends on the order of the fields as well as their values.
struct Hasher {
    size_t seed;
    template <class T> Hasher& operator()(const T& v) {
        seed ^= hashOne(v, 0) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
        return *this;
    }
};

// Every integer type, bool included, is stored as qint64 (bool as 1 or 0); double, QString and
// QByteArray pass through unchanged.
template <class T> sql::Value sqlOf(const T& v) {
    if constexpr (std::is_same_v<T, bool>)
        return qint64(v ? 1 : 0);
    else if constexpr (std::is_integral_v<T>)
        return qint64(v);
    else
        return v;
}
// An absent optional becomes the monostate alternative, which Statement binds as NULL.
template <class T> sql::Value sqlOf(const std::optional<T>& v) {
    return v ? sqlOf(*v) : sql::Value{};
}

struct ColumnCollector {
    ColumnMap map;
    // Absent Values add no entry, so an UPDATE built from the map leaves those columns alone; a
    // present nullopt adds an entry that writes NULL.
    template <class T> ColumnCollector& add(const char* column, const Value<T>& v) {
        if (v.present)
            map.append({column, sqlOf(v.value)});
        return *this;
    }
};

// Chosen for optional fields, so a present Value holding nullopt clears the field rather than
// being skipped.
template <class T> void apply(std::optional<T>& field, const Value<std::optional<T>>& v) {
    if (v.present)
        field = v.value;
}
template <class T> void apply(T& field, const Value<T>& v) {
    if (v.present)
        field = v.value;
}

// Shared by every Track, and atomic so revisions can be drawn from several threads.
std::atomic<quint32> g_artworkRevision{0};

} // namespace

// ==================================================================== rows

quint32 Track::nextArtworkRevision() {
    // Pre-increment returns the new value, so the first revision handed out is 1.
    return ++g_artworkRevision;
}

Track Track::copyWithCompanion(const TracksCompanion& c) const {
    Track t = *this;
    apply(t.id, c.id);
    apply(t.path, c.path);
    apply(t.title, c.title);
    apply(t.album, c.album);
    apply(t.artist, c.artist);
    apply(t.genre, c.genre);
    apply(t.trackKey, c.trackKey);
    apply(t.tempo, c.tempo);
    apply(t.year, c.year);
    // The Track keeps only whether artwork exists; any present artwork Value, even one clearing
    // it, draws a new revision so cached images of the old artwork no longer match.
    if (c.artwork.present) {
        t.hasArtwork = c.artwork.value.has_value();
        t.artworkRevision = nextArtworkRevision();
    }
    apply(t.sortOrder, c.sortOrder);
    apply(t.isFavorite, c.isFavorite);
    apply(t.duration, c.duration);
    apply(t.trackNumber, c.trackNumber);
    apply(t.discNumber, c.discNumber);
    apply(t.composer, c.composer);
    apply(t.comment, c.comment);
    apply(t.sampleRate, c.sampleRate);
    apply(t.bitrate, c.bitrate);
    apply(t.playCount, c.playCount);
    apply(t.isVideo, c.isVideo);
    apply(t.isAdHoc, c.isAdHoc);
    return t;
}

// path and the three bools are never optional, so they go in directly; every other field goes
// through jsonOf, where an absent value becomes JSON null.
QJsonObject Track::toJson() const {
    return {{"id", jsonOf(id)},
            {"path", path},
            {"title", jsonOf(title)},
            {"album", jsonOf(album)},
            {"artist", jsonOf(artist)},
            {"genre", jsonOf(genre)},
            {"trackKey", jsonOf(trackKey)},
            {"tempo", jsonOf(tempo)},
            {"year", jsonOf(year)},
            {"hasArtwork", hasArtwork},
            {"artworkRevision", jsonOf(artworkRevision)},
            {"sortOrder", jsonOf(sortOrder)},
            {"isFavorite", isFavorite},
            {"duration", jsonOf(duration)},
            {"trackNumber", jsonOf(trackNumber)},
            {"discNumber", jsonOf(discNumber)},
            {"composer", jsonOf(composer)},
            {"comment", jsonOf(comment)},
            {"sampleRate", jsonOf(sampleRate)},
            {"bitrate", jsonOf(bitrate)},
            {"playCount", jsonOf(playCount)},
            {"isVideo", isVideo},
            {"isAdHoc", isAdHoc}};
}

QString Track::toString() const {
    return Joiner{QStringLiteral("Track")}
        .add("id", id)
        .add("path", path)
        .add("title", title)
        .add("album", album)
        .add("artist", artist)
        .add("genre", genre)
        .add("trackKey", trackKey)
        .add("tempo", tempo)
        .add("year", year)
        .add("hasArtwork", hasArtwork)
        .add("artworkRevision", artworkRevision)
        .add("sortOrder", sortOrder)
        .add("isFavorite", isFavorite)
        .add("duration", duration)
        .add("trackNumber", trackNumber)
        .add("discNumber", discNumber)
        .add("composer", composer)
        .add("comment", comment)
        .add("sampleRate", sampleRate)
        .add("bitrate", bitrate)
        .add("playCount", playCount)
        .add("isVideo", isVideo)
        .add("isAdHoc", isAdHoc)
        .str();
}

// Covers every field, artworkRevision included, so a Track whose artwork was replaced hashes
// differently.
size_t qHash(const Track& t, size_t seed) {
    Hasher h{seed};
    h(t.id)(t.path)(t.title)(t.album)(t.artist)(t.genre)(t.trackKey)(t.tempo)(t.year)(t.hasArtwork)(
        t.artworkRevision)(t.sortOrder)(t.isFavorite)(t.duration)(t.trackNumber)(t.discNumber)(t.composer)(
        t.comment)(t.sampleRate)(t.bitrate)(t.playCount)(t.isVideo)(t.isAdHoc);
    return h.seed;
}

QString QueueEntry::toString() const {
    return Joiner{QStringLiteral("QueueEntry")}
        .add("id", id)
        .add("trackPath", trackPath)
        .add("position", position)
        .str();
}

QJsonObject Playlist::toJson() const {
    return {{"id", jsonOf(id)}, {"name", name}, {"sortOrder", jsonOf(sortOrder)}};
}

QString Playlist::toString() const {
    return Joiner{QStringLiteral("Playlist")}
        .add("id", id)
        .add("name", name)
        .add("sortOrder", sortOrder)
        .str();
}

size_t qHash(const Playlist& p, size_t seed) {
    Hasher h{seed};
    h(p.id)(p.name)(p.sortOrder);
    return h.seed;
}

QString PlaylistTrack::toString() const {
    return Joiner{QStringLiteral("PlaylistTrack")}
        .add("playlistId", playlistId)
        .add("trackPath", trackPath)
        .add("position", position)
        .str();
}

// ============================================================== companions

TracksCompanion TracksCompanion::insert(const QString& path) {
    TracksCompanion c;
    c.path = Value<QString>::of(path);
    return c;
}

// Keys are the SQL column names in snake_case and follow the field order; artwork carries the blob
// bytes, unlike Track, which only holds a flag.
ColumnMap TracksCompanion::toColumns() const {
    return ColumnCollector{}
        .add("id", id)
        .add("path", path)
        .add("title", title)
        .add("album", album)
        .add("artist", artist)
        .add("genre", genre)
        .add("track_key", trackKey)
        .add("tempo", tempo)
        .add("year", year)
        .add("artwork", artwork)
        .add("sort_order", sortOrder)
        .add("is_favorite", isFavorite)
        .add("duration", duration)
        .add("track_number", trackNumber)
        .add("disc_number", discNumber)
        .add("composer", composer)
        .add("comment", comment)
        .add("sample_rate", sampleRate)
        .add("bitrate", bitrate)
        .add("play_count", playCount)
        .add("is_video", isVideo)
        .add("is_ad_hoc", isAdHoc)
        .map;
}

QString TracksCompanion::toString() const {
    return Joiner{QStringLiteral("TracksCompanion")}
        .add("id", id)
        .add("path", path)
        .add("title", title)
        .add("album", album)
        .add("artist", artist)
        .add("genre", genre)
        .add("trackKey", trackKey)
        .add("tempo", tempo)
        .add("year", year)
        .add("artwork", artwork)
        .add("sortOrder", sortOrder)
        .add("isFavorite", isFavorite)
        .add("duration", duration)
        .add("trackNumber", trackNumber)
        .add("discNumber", discNumber)
        .add("composer", composer)
        .add("comment", comment)
        .add("sampleRate", sampleRate)
        .add("bitrate", bitrate)
        .add("playCount", playCount)
        .add("isVideo", isVideo)
        .add("isAdHoc", isAdHoc)
        .str();
}

// Marks only the path and the position present; id is left absent.
QueueEntriesCompanion QueueEntriesCompanion::insert(const QString& trackPath, qint64 position) {
    QueueEntriesCompanion c;
    c.trackPath = Value<QString>::of(trackPath);
    c.position = Value<qint64>::of(position);
    return c;
}

ColumnMap QueueEntriesCompanion::toColumns() const {
    return ColumnCollector{}.add("id", id).add("track_path", trackPath).add("position", position).map;
}

ColumnMap PlaylistsCompanion::toColumns() const {
    return ColumnCollector{}.add("id", id).add("name", name).add("sort_order", sortOrder).map;
}

// rowid is included when present, so a caller can target an existing row directly.
ColumnMap PlaylistTracksCompanion::toColumns() const {
    return ColumnCollector{}
        .add("playlist_id", playlistId)
        .add("track_path", trackPath)
        .add("position", position)
        .add("rowid", rowid)
        .map;
}
