/*
 * Works out the table's row interactions from keys alone: where dragged keys land, whether a drop
 * is accepted, what a drag carries and how its chip reads, and the context menu for one row or a
 * selection. Menus are lists of maps, each either an action {value, label, icon, danger} or a
 * {divider: true} separator. Which optional actions appear follows the caller's Callbacks flags,
 * given directly or as a map, and whether a key is a stream URL.
 */
#include "widgets/ui/ztable/ztable_row_ops.h"

#include "streams/stream_resolver_service.h"

#include <QSet>

#include <algorithm>

namespace {

QVariantMap entry(const QString& value, const QString& label, const QString& icon, bool danger = false) {
    return {{"value", value}, {"label", label}, {"icon", "assets/icons/ui/" + icon + ".svg"}, {"danger", danger}};
}

QVariantMap divider() { return {{"divider", true}}; }

// Positional, so the order here must match the field order of Callbacks; a flag missing from the
// map reads as false.
ZTableRowOps::Callbacks callbacksFrom(const QVariantMap& given) {
    return {given.value("analyzeBpm").toBool(), given.value("analyzeKey").toBool(),
            given.value("editMetadata").toBool(), given.value("removeFromPlaylist").toBool()};
}

} // namespace

// Returns the full new key order, or an empty list when there is nothing to do.
QStringList ZTableRowOps::dropOrder(const QStringList& payload, int position, bool above,
                                    const QStringList& displayKeys) {
    if (position < 0 || position >= displayKeys.size())
        return {};
    const QString target = displayKeys[position];
    const QSet<QString> shown(displayKeys.cbegin(), displayKeys.cend());
    QStringList moving;
    QSet<QString> movingSet;
    // Only keys currently shown move, once each, in payload order rather than display order.
    for (const QString& k : payload)
        if (shown.contains(k) && !movingSet.contains(k)) {
            moving << k;
            movingSet.insert(k);
        }
    if (moving.isEmpty())
        return {};
    QStringList order;
    for (const QString& k : displayKeys)
        if (!movingSet.contains(k))
            order << k;
    // The target itself is moving when it is missing here: a drop onto a dragged row changes
    // nothing.
    const int at = int(order.indexOf(target));
    if (at < 0)
        return {};
    // Example: display [a,b,c,d], payload [d,a], drop above c (position 2): order is [b,c], at 1,
    // result [b,d,a,c].
    const int insertAt = std::clamp(above ? at : at + 1, 0, int(order.size()));
    for (int i = 0; i < moving.size(); ++i)
        order.insert(insertAt + i, moving[i]);
    return order;
}

bool ZTableRowOps::acceptsPayload(const QStringList& payload, const QStringList& displayKeys) {
    const QSet<QString> shown(displayKeys.cbegin(), displayKeys.cend());
    return std::any_of(payload.cbegin(), payload.cend(), [&](const QString& k) { return shown.contains(k); });
}

// Dragging a row that is part of a multi-selection carries the whole selection; otherwise only
// that row, even when others are selected.
QStringList ZTableRowOps::dragPayload(const QString& key, const QStringList& selected) {
    if (selected.size() > 1 && selected.contains(key))
        return selected;
    return {key};
}

QString ZTableRowOps::chipText(const QStringList& payload, const QString& title) {
    // An empty payload reads "0 items".
    return payload.size() == 1 ? title : QString::number(payload.size()) + " items";
}

QVariantList ZTableRowOps::rowMenu(const QString& key, bool favorite, const Callbacks& given) {
    // Stream keys get artwork actions and "Follow URL" instead of analysis, metadata editing and
    // "Show in Explorer".
    const bool stream = StreamResolverService::isStreamUrl(key);
    QVariantList out{entry("play", "Play", "play_arrow"), entry("add_queue", "Add to Queue", "queue_music"),
                     entry("play_next", "Play Next", "skip_next"), divider(),
                     entry("favorite", favorite ? "Remove from Favorites" : "Add to Favorites", "favorite"),
                     divider(), entry("add_playlist", "Add to Playlist", "playlist_add"),
                     entry("new_playlist", "Add to New Playlist", "add_box")};
    // The divider is added only when at least one analysis entry follows it, so no two dividers
    // sit together.
    if (!stream && (given.analyzeBpm || given.analyzeKey))
        out << divider();
    if (!stream && given.analyzeBpm)
        out << entry("calc_bpm", "Analyze BPM", "speed");
    if (!stream && given.analyzeKey)
        out << entry("calc_key", QString::fromUtf8("Analyze Key — Camelot"), "vpn_key");
    if (stream)
        out << entry("fetch_art", "Fetch Artwork", "cloud") << entry("replace_art", "Replace Artwork", "cloud");
    if (!stream && given.editMetadata)
        out << entry("edit_meta", "Edit Metadata", "drive_file_rename");
    if (given.removeFromPlaylist)
        out << divider() << entry("remove_list", "Remove from this Playlist", "playlist_remove", true);
    out << divider();
    if (stream)
        out << entry("follow_url", "Follow URL", "open_in_new");
    else
        out << entry("explore", "Show in Explorer", "folder_open");
    out << entry("copy_key", stream ? "Copy URL" : "Copy Path", "content_copy")
        << entry("copy_name", "Copy Name", "text_fields") << divider()
        << entry("delete", "Remove from Library", "delete", true);
    return out;
}

// favorites and nonFavorites are counts supplied by the caller and are not checked against keys.
QVariantList ZTableRowOps::multiMenu(const QStringList& keys, int favorites, int nonFavorites,
                                     const Callbacks& given) {
    const QString n = QString::number(keys.size());
    const int streams = int(std::count_if(keys.cbegin(), keys.cend(), &StreamResolverService::isStreamUrl));
    // Analysis and metadata actions need every key to be a file, artwork actions need every key to
    // be a stream; a mixed selection gets neither.
    const bool noStream = streams == 0;
    const bool allStreams = !keys.isEmpty() && streams == keys.size();
    QVariantList out{entry("add_queue", "Add " + n + " to Queue", "queue_music"),
                     entry("play_next", "Play Next", "skip_next")};
    // With both counts zero the favorites section and its divider are left out.
    if (favorites > 0 || nonFavorites > 0)
        out << divider();
    if (nonFavorites > 0)
        out << entry("add_fav", "Add " + QString::number(nonFavorites) + " to Favorites", "favorite");
    if (favorites > 0)
        out << entry("remove_fav", "Remove " + QString::number(favorites) + " from Favorites", "favorite");
    out << divider() << entry("add_playlist", "Add " + n + " to Playlist", "playlist_add")
        << entry("new_playlist", "Add " + n + " to New Playlist", "add_box");
    if (noStream && (given.analyzeBpm || given.analyzeKey))
        out << divider();
    if (noStream && given.analyzeBpm)
        out << entry("calc_bpm", "Analyze BPM (" + n + ")", "speed");
    if (noStream && given.analyzeKey)
        out << entry("calc_key", QString::fromUtf8("Analyze Key — Camelot (") + n + ")", "vpn_key");
    if (allStreams)
        out << entry("fetch_art", "Fetch Artwork (" + n + ")", "cloud")
            << entry("replace_art", "Replace Artwork (" + n + ")", "cloud");
    if (noStream && given.editMetadata)
        out << entry("edit_meta", "Edit Metadata (" + n + ")", "drive_file_rename");
    if (given.removeFromPlaylist)
        out << divider() << entry("remove_list", "Remove " + n + " from this Playlist", "playlist_remove", true);
    out << divider() << entry("delete", "Remove " + n + " from Library", "delete", true);
    return out;
}

// Same menu as rowMenu, with the optional actions given as a map of flags.
QVariantList ZTableRowOps::rowMenuFor(const QString& key, bool favorite, const QVariantMap& given) {
    return rowMenu(key, favorite, callbacksFrom(given));
}

QVariantList ZTableRowOps::multiMenuFor(const QStringList& keys, int favorites, int nonFavorites,
                                        const QVariantMap& given) {
    return multiMenu(keys, favorites, nonFavorites, callbacksFrom(given));
}
