/*
 * Checks what a rewritten file reads back as against the edit that was asked for, and lists the
 * FFmpeg metadata names an edit may touch. fieldsNotKept normalises each asked value the way the
 * reader stores it (trimmed text or a positive number, else absent) before comparing it with the
 * TrackTags read back. ffmpegKeysOf maps the edited field names to their lower-case FFmpeg names.
 */
#include "tags/tag_readback.h"

#include <QHash>

namespace {

// A null or blank value expects the field to read as absent; " Foo " expects "Foo".
std::optional<QString> wantedText(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A number the reader reads: positive, else absent.
std::optional<int> wantedNumber(const QVariant& value) {
    bool ok = false;
    // The whole trimmed text must parse as an int: "2019-05-01" fails and so expects absent, and
    // "0" or "-3" also expect absent.
    const int number = value.isNull() ? 0 : value.toString().trimmed().toInt(&ok);
    return ok && number > 0 ? std::optional<int>(number) : std::nullopt;
}

} // namespace

QStringList TagReadback::fieldsNotKept(const TrackTags& read, const TagMap& tags,
                                       const std::optional<QByteArray>& newCover) {
    QStringList missing;
    for (const auto& [field, value] : tags) {
        // Field names not listed below are never reported. A field that appears twice in the map
        // is checked once per entry and may be reported twice.
        bool kept = true;
        if (field == QLatin1String("title"))
            kept = read.title == wantedText(value);
        else if (field == QLatin1String("artist"))
            kept = read.artist == wantedText(value);
        else if (field == QLatin1String("album"))
            kept = read.album == wantedText(value);
        else if (field == QLatin1String("genre"))
            kept = read.genre == wantedText(value);
        else if (field == QLatin1String("composer"))
            kept = read.composer == wantedText(value);
        else if (field == QLatin1String("comment"))
            kept = read.comment == wantedText(value);
        else if (field == QLatin1String("year"))
            kept = read.year == wantedNumber(value);
        else if (field == QLatin1String("trackNumber"))
            kept = read.trackNumber == wantedNumber(value);
        else if (field == QLatin1String("discNumber"))
            kept = read.discNumber == wantedNumber(value);
        if (!kept)
            missing << field;
    }
    // Reported when a new cover was asked for and the file reads back no cover or different bytes.
    if (newCover && read.artwork != newCover)
        missing << QStringLiteral("cover");
    return missing;
}

QSet<QString> TagReadback::ffmpegKeysOf(const TagMap& tags) {
    static const QHash<QString, QStringList> keys{
        {"title", {"title", "inam"}},
        {"artist", {"artist", "author", "iart"}},
        {"album", {"album", "iprd"}},
        {"genre", {"genre", "ignr"}},
        {"year", {"date", "year", "tyer", "tdrc", "icrd", "wm/year"}},
        {"trackNumber", {"track", "tracknumber", "iprt", "itrk", "wm/tracknumber"}},
        {"discNumber", {"disc", "discnumber", "tpos", "wm/partofset"}},
        {"composer", {"composer", "tcom", "wm/composer"}},
        {"comment", {"comment", "description", "icmt"}},
    };
    QSet<QString> names;
    for (const auto& [field, value] : tags)
        for (const QString& key : keys.value(field))
            names.insert(key);
    return names;
}
