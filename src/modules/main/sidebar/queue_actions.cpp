/*
 * Carries out queue side bar actions through a Context, which holds a library pointer and
 * callbacks. The context is the one given to setContext, or else a fresh appContext on each call.
 * Actions skip any empty callback or null library, and their coroutines go unawaited to
 * fireAndForget with a label. Removal awaits the audio stop before the queue edit. Clearing
 * empties the queue during the stop and then decides on the end-of-queue state. menuEntries builds
 * a row's menu from its track's flags, and trigger maps the menu values back onto the actions.
 */
#include "modules/main/sidebar/queue_actions.h"

#include "library/library_service.h"
#include "playback/audio_service.h"
#include "playback/playback_controller.h"
#include "playback/video_service.h"
#include "utils/async.h"
#include "utils/media_files.h"
#include "utils/service_registry.h"
#include "utils/utilities.h"

using Sonavell::AudioPlayerState;

// Only the library pointer is fetched now; each callback looks its service up in ServiceRegistry
// when it runs. The QPointer turns null if the library object is destroyed, which every action
// checks.
QueueActions::Context QueueActions::appContext() {
    Context c;
    c.library = ServiceRegistry::get<LibraryService>();
    c.play = [](QString path) { return ServiceRegistry::get<PlaybackController>()->play(std::move(path)); };
    c.stopPlayback = [] { return ServiceRegistry::get<PlaybackController>()->stop(); };
    c.audioPath = [] { return ServiceRegistry::get<AudioService>()->currentPath(); };
    // Loading is what clearTask must stop itself: a stream still connecting, or a set path whose
    // state is none of playing, paused or stopped.
    c.audioLoading = [] {
        AudioService* audio = ServiceRegistry::get<AudioService>();
        const AudioPlayerState s = audio->state();
        return audio->streamConnecting() ||
               (audio->currentPath() && s != AudioPlayerState::playing && s != AudioPlayerState::paused &&
                s != AudioPlayerState::stopped);
    };
    c.stopAudio = [] { return ServiceRegistry::get<AudioService>()->stop(); };
    // Paused counts as playing, and so does an active video, so clearTask also skips the
    // end-of-queue state when a video is on.
    c.playing = [] {
        const AudioPlayerState s = ServiceRegistry::get<AudioService>()->state();
        return s == AudioPlayerState::playing || s == AudioPlayerState::paused ||
               ServiceRegistry::get<VideoService>()->active();
    };
    c.loads = [] { return ServiceRegistry::get<AudioService>()->loadGeneration(); };
    c.enterEndOfQueue = [] { ServiceRegistry::get<AudioService>()->enterEndOfQueueState(); };
    return c;
}

void QueueActions::play(const QString& path) {
    const Context c = context();
    if (c.play)
        fireAndForget(c.play(path), QStringLiteral("play"));
}

// The first entry with this path is the one moved. For example, with queue [a, b, c], reorder(c,
// 0) moves index 2 to 0. An unknown path, an unchanged index, or an index outside 0..size-1 does
// nothing.
void QueueActions::reorder(const QString& path, int newIndex) {
    const Context c = context();
    if (!c.library)
        return;
    const QList<Track> queue = c.library->queue();
    int oldIndex = -1;
    for (int i = 0; i < queue.size(); ++i)
        if (queue[i].path == path) {
            oldIndex = i;
            break;
        }
    if (oldIndex < 0 || oldIndex == newIndex || newIndex < 0 || newIndex >= queue.size())
        return;
    c.library->reorderQueueTrack(oldIndex, newIndex);
}

void QueueActions::toggleFavorite(const QString& path) {
    if (const Context c = context(); c.library)
        c.library->toggleFavorite(path);
}

void QueueActions::promoteToLibrary(const QString& path) {
    if (const Context c = context(); c.library)
        fireAndForget(c.library->promoteToLibrary(path), QStringLiteral("promoteToLibrary"));
}

void QueueActions::remove(const QString& path) {
    fireAndForget(removeTask(path), QStringLiteral("removeFromQueue"));
}

// The path is taken by value because the coroutine can run on after the caller's string is gone.
// The stop is awaited before the removal, so the engine is no longer on the path when it leaves
// the queue.
QCoro::Task<> QueueActions::removeTask(QString path) {
    const Context c = context();
    if (c.audioPath && c.audioPath() == path && c.stopAudio)
        co_await c.stopAudio();
    if (c.library)
        co_await c.library->removeFromQueue(path);
}

void QueueActions::clear() {
    fireAndForget(clearTask(), QStringLiteral("clearQueue"));
}

QCoro::Task<> QueueActions::clearTask() {
    const Context c = context();
    // Read before anything starts, so a load begun during the stop shows as a changed count. For
    // example, 7 here and 8 after the stop means a newer play, and the end-of-queue state is
    // skipped.
    const qint64 loadsBefore = c.loads ? c.loads() : 0;
    // Started here and awaited below: the queue empties while it runs.
    auto stopping = [](Context c) -> QCoro::Task<> {
        if (c.stopPlayback)
            co_await c.stopPlayback();
        // The controller's stop leaves an engine that is still opening a
        // track alone; that load would start playing into an empty queue.
        if (c.audioLoading && c.audioLoading() && c.stopAudio)
            co_await c.stopAudio();
    }(c);
    // Only the stop is awaited; the clear itself is not.
    if (c.library)
        fireAndForget(c.library->clearQueue(), QStringLiteral("clearQueue"));
    co_await std::move(stopping);
    // A play started while stopping wins over the end-of-queue state.
    if ((c.playing && c.playing()) || (c.loads && c.loads() != loadsBefore))
        co_return;
    if (c.enterEndOfQueue)
        c.enterEndOfQueue();
}

// An empty title counts as none. For example, C:\Music\a.mp3 gives a.mp3. A path with no separator
// gives lastIndexOf -1, so mid(0) returns it whole.
QString QueueActions::titleText(const QString& path, const std::optional<QString>& title) {
    if (title && !title->isEmpty())
        return *title;
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

namespace {

// The icon name becomes assets/icons/ui/<icon>.svg. danger defaults to false, and only the remove
// entry sets it.
QVariantMap entry(const char* value, const QString& label, const char* icon, bool danger = false) {
    return {{QStringLiteral("value"), QString::fromLatin1(value)},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), QStringLiteral("assets/icons/ui/%1.svg").arg(QLatin1String(icon))},
            {QStringLiteral("danger"), danger}};
}

} // namespace

QVariantList QueueActions::menuEntries(const QString& path) const {
    const Context c = context();
    // A path the library does not know leaves every flag false, so it gets the favorite and Show
    // in Library entries like a plain library track.
    const std::optional<Track> track = c.library ? c.library->trackForPath(path) : std::nullopt;
    const bool video = track && track->isVideo;
    const bool adHoc = track && track->isAdHoc;
    const bool favorite = track && track->isFavorite;
    const bool stream = MediaFiles::isStreamUrl(path);

    const QList<QVariantList> groups{
        {entry("play", QStringLiteral("Play"), "play_arrow")},
        [&] {
            QVariantList g;
            if (!video && !adHoc)
                g << entry("favorite", favorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"),
                           "favorite");
            if (adHoc)
                g << entry("add_library", QStringLiteral("Add to Library"), "library_add");
            if (!adHoc) {
                g << entry("add_playlist", QStringLiteral("Add to Playlist"), "playlist_add");
                g << entry("new_playlist", QStringLiteral("Add to New Playlist"), "add_box");
            }
            return g;
        }(),
        [&] {
            QVariantList g;
            if (!video && !adHoc)
                g << entry("show_library", QStringLiteral("Show in Library"), "table_rows");
            if (stream)
                g << entry("follow_url", QStringLiteral("Follow URL"), "open_in_new");
            else
                g << entry("explore", QStringLiteral("Show in Explorer"), "folder_open");
            return g;
        }(),
        {entry("copy_path", stream ? QStringLiteral("Copy URL") : QStringLiteral("Copy File Path"), "content_copy"),
         entry("copy_title", QStringLiteral("Copy Title"), "text_fields")},
        {entry("remove_queue", QStringLiteral("Remove from Queue"), "remove_circle", true)},
    };
    QVariantList out;
    // A divider goes before each non-empty group after the first one added, never at either end.
    for (const QVariantList& g : groups) {
        if (g.isEmpty())
            continue;
        if (!out.isEmpty())
            out << QVariantMap{{QStringLiteral("divider"), true}};
        out << g;
    }
    return out;
}

// Values handled by the screen, such as play, show_library and the playlist ones, fall through to
// false.
bool QueueActions::trigger(const QString& value, const QString& path) {
    const Context c = context();
    if (value == QLatin1String("favorite"))
        toggleFavorite(path);
    else if (value == QLatin1String("add_library"))
        promoteToLibrary(path);
    else if (value == QLatin1String("follow_url"))
        openUrlExternally(path);
    else if (value == QLatin1String("explore"))
        revealInExplorer(path);
    else if (value == QLatin1String("copy_path"))
        copyText(path);
    else if (value == QLatin1String("copy_title")) {
        const std::optional<Track> track = c.library ? c.library->trackForPath(path) : std::nullopt;
        copyText(titleText(path, track ? track->title : std::nullopt));
    } else if (value == QLatin1String("remove_queue"))
        remove(path);
    else
        return false;
    return true;
}
