#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The tags of one media file: what the tag reader found in it, and what an
// insert into the library stores. Every field is absent when the file does not
// carry it (and is stored as NULL); the reader's own "0" or "" for a missing
// value never reaches this struct.
struct TrackTags {
    std::optional<QString> title;
    std::optional<QString> album;
    std::optional<QString> artist;
    std::optional<QString> genre;
    std::optional<int> year;
    std::optional<QByteArray> artwork;
    std::optional<QString> trackKey;
    std::optional<double> tempo;
    std::optional<int> duration; // whole seconds, truncated
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::optional<QString> composer;
    std::optional<QString> comment;
    std::optional<int> sampleRate;
    std::optional<int> bitrate;

    // Covers above this size are dropped: no real front cover comes near it,
    // and a hostile file must not make the library store (and the UI later
    // decode) hundreds of megabytes.
    static constexpr qsizetype maxArtworkBytes = 16 * 1024 * 1024;
};
