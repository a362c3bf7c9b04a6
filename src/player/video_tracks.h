#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One entry of a video's track lists. "auto" and "no" are the player's own
// entries (let the player choose; no track).
struct PlayerTrackInfo {
    QString id;
    std::optional<QString> title;
    std::optional<QString> language;
    // Loaded from a file beside the video rather than from the video itself:
    // one the player found on its own or one it was asked to load.
    bool external = false;
    // That file, as the player names it (empty for the video's own tracks).
    QString externalFile;

    static PlayerTrackInfo autoTrack() { return {QStringLiteral("auto"), std::nullopt, std::nullopt}; }
    static PlayerTrackInfo noTrack() { return {QStringLiteral("no"), std::nullopt, std::nullopt}; }
    bool operator==(const PlayerTrackInfo&) const = default;
};

// Every list begins with "auto" and "no", then the file's own tracks in the
// order the player reports them.
struct PlayerTrackList {
    QList<PlayerTrackInfo> video{PlayerTrackInfo::autoTrack(), PlayerTrackInfo::noTrack()};
    QList<PlayerTrackInfo> audio{PlayerTrackInfo::autoTrack(), PlayerTrackInfo::noTrack()};
    QList<PlayerTrackInfo> subtitle{PlayerTrackInfo::autoTrack(), PlayerTrackInfo::noTrack()};
    bool operator==(const PlayerTrackList&) const = default;
};

struct PlayerTrackSelection {
    PlayerTrackInfo video = PlayerTrackInfo::autoTrack();
    PlayerTrackInfo audio = PlayerTrackInfo::autoTrack();
    PlayerTrackInfo subtitle = PlayerTrackInfo::autoTrack();
    bool operator==(const PlayerTrackSelection&) const = default;
};

Q_DECLARE_METATYPE(PlayerTrackInfo)
Q_DECLARE_METATYPE(PlayerTrackList)
Q_DECLARE_METATYPE(PlayerTrackSelection)
