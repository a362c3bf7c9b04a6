#pragma once

#include "modules/main/library/library_section_counts.h"
#include "modules/main/library/playlist_panel_model.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class LibraryService;
struct LibraryChange;

// What the playlist panel shows and does: the sections' counts and the
// favourites in library order (prepared once per library change), the
// playlist rows, the highlight of the playlists that hold the playing track,
// and the selects, drops, plays and queueing of its rows.
//
// Every step after an await re-checks that the controller (the panel) still
// exists; a highlight answer that a newer refresh has overtaken is dropped.
class PlaylistPanelController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PlaylistPanelModel* model READ model CONSTANT)
    Q_PROPERTY(int audioCount READ audioCount NOTIFY audioCountChanged)
    Q_PROPERTY(int videoCount READ videoCount NOTIFY videoCountChanged)
    Q_PROPERTY(int streamCount READ streamCount NOTIFY streamCountChanged)
    Q_PROPERTY(int favoriteCount READ favoriteCount NOTIFY favoriteCountChanged)
    Q_PROPERTY(bool hasPlaylists READ hasPlaylists NOTIFY hasPlaylistsChanged)

public:
    struct Context {
        LibraryService* library = nullptr;
        AppState* app = nullptr;
        std::function<std::optional<QString>()> currentPath;
        std::function<QCoro::Task<>(QString)> play;
    };

    // Follows the app-wide services and the playback controller's current
    // path.
    explicit PlaylistPanelController(QObject* parent = nullptr);
    // Tests hand in their services; they call followCurrentPath themselves.
    PlaylistPanelController(Context context, QObject* parent = nullptr);
    ~PlaylistPanelController() override;

    PlaylistPanelModel* model() const { return _model.get(); }
    int audioCount() const { return _counts.audio(); }
    int videoCount() const { return _counts.video(); }
    int streamCount() const { return _counts.streams(); }
    int favoriteCount() const { return int(_counts.favorites().size()); }
    bool hasPlaylists() const { return _model->rowCount() > 0; }
    QStringList favoritePaths() const { return _counts.favorites(); }
    // How many times the counts were prepared; tests check that accent and
    // selection changes prepare nothing.
    int countRuns() const { return _countRuns; }
    // How many of those were passes over the whole library.
    int fullCountRuns() const { return _counts.fullPasses(); }

    // A section code (undefined/null for ALL AUDIO, -1, -2, -3) or a
    // playlist id; a playlist is selected once its members are read.
    Q_INVOKABLE void select(const QVariant& id);
    QCoro::Task<> selectTask(std::optional<int> id);
    // Makes each dropped library track that is not a favourite yet one.
    Q_INVOKABLE void dropOnFavorites(const QStringList& paths);
    Q_INVOKABLE void dropOnPlaylist(qint64 id, const QStringList& paths);
    QCoro::Task<> dropOnPlaylistTask(qint64 id, QStringList paths);
    // Double click: the queue becomes the playlist and its first track plays.
    Q_INVOKABLE void playPlaylist(qint64 id);
    QCoro::Task<> playPlaylistTask(qint64 id);
    Q_INVOKABLE void addPlaylistToQueue(qint64 id);
    QCoro::Task<> addPlaylistToQueueTask(qint64 id);
    Q_INVOKABLE void playPlaylistNext(qint64 id);
    QCoro::Task<> playPlaylistNextTask(qint64 id);
    Q_INVOKABLE void reorderPlaylist(int oldIndex, int newIndex);

    // Compares the current path with the last one seen and, when it differs,
    // refreshes the highlight on the next event-loop turn.
    Q_INVOKABLE void followCurrentPath();
    QCoro::Task<> refreshPlayingMembership(std::optional<QString> path);

signals:
    void audioCountChanged();
    void videoCountChanged();
    void streamCountChanged();
    void favoriteCountChanged();
    void hasPlaylistsChanged();

private:
    void _connect();
    void _countTracks(const LibraryChange& change);
    void _readPlaylists();

    Context _context;
    std::unique_ptr<PlaylistPanelModel> _model;
    LibrarySectionCounts _counts;
    int _countRuns = 0;
    std::optional<QString> _lastPath;
    int _highlightRun = 0;
};
