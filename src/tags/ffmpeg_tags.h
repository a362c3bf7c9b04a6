#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What FFmpeg's demuxers read of a file's tags: a second reader for files
// whose tags the tag reader cannot make out, and the measure of what a tag
// edit must leave as it was. Reads only the file's headers (and, when asked,
// enough packets for the stream's properties); never decodes audio. Safe to
// call from any thread.
class FfmpegTags {
public:
    struct Entry {
        QString key; // lower case
        QString value;
        bool operator==(const Entry&) const = default;
    };

    // Nullopt when FFmpeg cannot open the file or finds no audio stream in it.
    static std::optional<FfmpegTags> read(const QString& path, bool withStreamProperties = false);

    // The demuxer's name ("mp3", "flac", "mov,mp4,m4a,3gp,3g2,mj2", ...).
    QString format;
    // Tags of the container and of its audio streams, in FFmpeg's order.
    QList<Entry> entries;
    // The bytes of every attached picture, in stream order.
    QList<QByteArray> pictures;
    // Filled in only when read with the stream's properties.
    int sampleRate = 0;
    int bitrate = 0; // kbit/s
    int durationSeconds = 0;

    // The first value of `key` (case aside); nullopt when absent or empty.
    std::optional<QString> value(const QString& key) const;

    // What `after` lost or changed of `before`'s tags and pictures, each as
    // "key" (or "pictures"), leaving out the keys in `ignored` (lower case)
    // and, unless `pictures` is set, the pictures.
    static QStringList changed(const FfmpegTags& before, const FfmpegTags& after,
                               const QSet<QString>& ignored, bool pictures);
};
