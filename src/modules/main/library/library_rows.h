#pragma once

#include "library/track.h"
#include "widgets/ui/ztable/ztable_model.h"
#include "widgets/ui/ztable/ztable_row_source.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

class AppState;
class FileSizeCache;
class LibraryService;
struct LibraryChange;

// The rows of the library table: the library tracks of the selected section
// or playlist, narrowed by the search, as the row source of the table's model.
//
// Search texts and sort keys are prepared once per track and kept across
// rebuilds; a change re-prepares only the tracks that changed. A query that
// extends the previous one re-tests only the previous matches. Changes of the
// library, the selection or the query within one event-loop turn give one
// rebuild.
class LibraryRows : public QObject, public ZTableRowSource {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ZTableModel* model READ model CONSTANT)
    // FAVORITES or a playlist while the search is empty.
    Q_PROPERTY(bool reorderable READ reorderable NOTIFY sectionChanged)
    // FAVORITES or a playlist: the sections whose order and members the
    // user edits.
    Q_PROPERTY(bool listSelected READ listSelected NOTIFY sectionChanged)
    Q_PROPERTY(bool videosSelected READ videosSelected NOTIFY sectionChanged)
    // Every column of the library table, as maps {id, title, width}, and
    // the ones shown while no layout is stored.
    Q_PROPERTY(QVariantList columns READ columns CONSTANT)
    Q_PROPERTY(QStringList defaultVisibleIds READ defaultVisibleIds CONSTANT)

public:
    enum class Section { allAudio, favorites, allVideos, allStreams, playlist };

    // Follows the app-wide library and state.
    explicit LibraryRows(QObject* parent = nullptr);
    // Tests hand in their own services (not owned).
    LibraryRows(LibraryService* library, AppState* app, QObject* parent = nullptr);
    ~LibraryRows() override;

    ZTableModel* model() const { return _model.get(); }
    Section section() const { return _sectionOf(_selectedId); }
    bool reorderable() const;
    bool listSelected() const { return section() == Section::favorites || section() == Section::playlist; }
    bool videosSelected() const { return section() == Section::allVideos; }
    static Section sectionOf(std::optional<int> selectedId) { return _sectionOf(selectedId); }
    static QVariantList columns();
    static QStringList defaultVisibleIds();

    // The shown rows in the caller's (unsorted) order, and the display order.
    QStringList keys() const;
    QStringList displayKeys() const { return _model->displayKeys(); }
    // The library's record of a row (an index of keys()); an empty track
    // for a row whose track left the library since the last rebuild, or for
    // an index past the rows: the table's model maps positions to rows a
    // turn after a rebuild, and a view may read in between.
    const Track& track(int row) const { return _record(_entryAt(row)); }
    // How many rebuilds ran; tests check coalescing with it.
    int rebuildCount() const { return _rebuilds; }

    // ZTableRowSource
    int rowCount() const override { return int(_rows.size()); }
    QString key(int row) const override;
    QString cellText(int row, const QString& columnId, int displayIndex) const override;
    ZTableSortKey sortKey(int row, const QString& columnId) const override;
    int compare(const ZTableSortKey& a, const ZTableSortKey& b, const QString& columnId) const override;
    QString title(int row) const override;
    bool isFavorite(int row) const override { return track(row).isFavorite; }
    QUrl artworkUrl(int row) const override;

signals:
    void sectionChanged();
    // After each rebuild, once the rows are in place.
    void rebuilt();
    // A rebuild took a new search text that is not empty: its results are
    // shown from the first one.
    void searchChanged();

private:
    // What the search, the sections and the TITLE sort read of one library
    // track. Every other cell is read from the library's own record, found
    // again through the path: a copy of each track would double the
    // library's memory, and holding the library's list would make its next
    // write copy all of it.
    struct Entry {
        // Shares the library's text.
        QString path;
        // Lower-cased: the title (the file name when it has none), which is
        // also the TITLE sort key, and the file name.
        QString title;
        QString fileName;
        // Artist, album and genre, lower-cased, as indices of _words: these
        // repeat across a library, so each distinct text is stored once.
        quint32 words[3] = {};
        // A hash of the texts the entry was made from: a whole-list refresh
        // makes again only the entries whose texts changed.
        size_t made = 0;
        bool video = false;
        bool stream = false;
        bool favorite = false;
    };

    static constexpr int searchedTexts = 5;
    static constexpr int matchFieldShift = 32;
    static constexpr qint64 matchEndMask = (qint64(1) << matchFieldShift) - 1;

    static Section _sectionOf(std::optional<int> id);
    static size_t _madeFrom(const Track& track);
    Entry _prepare(const Track& track);
    quint32 _word(const std::optional<QString>& text);
    // The entry of a shown row, -1 past the rows; the record of an entry,
    // an empty track for -1 or a track gone from the library.
    int _entryAt(int row) const { return row >= 0 && size_t(row) < _rows.size() ? _rows[size_t(row)] : -1; }
    const Track& _record(int entry) const;
    void _connect();
    void _onTracksChanged(const LibraryChange& change);
    void _schedule();
    void _rebuild();
    void _refreshLibrary();
    void _refreshChanged(const QStringList& paths);
    // The entry of a library path, -1 when there is none.
    int _entryOf(const QString& path) const;
    std::vector<int> _sectionRows() const;
    // The searched texts: 0 the title, 1-3 artist, album and genre, 4 the
    // file name.
    QStringView _text(const Entry& entry, int field) const;
    // Where a lower-cased query is found in the first of the entry's texts
    // from `field` on that holds it, as (text << matchFieldShift | the index
    // after the match); -1 when none does.
    qint64 _matchFrom(const Entry& entry, QStringView query, int field) const;
    // The same for `query`, which is the query of the match `previous`
    // followed by `added`.
    qint64 _matchOnward(const Entry& entry, qint64 previous, QStringView added, QStringView query) const;
    ZTableSortKey _sizeKey(const QString& path) const;

    std::unique_ptr<ZTableModel> _model;
    QPointer<LibraryService> _library;
    QPointer<AppState> _app;
    QPointer<FileSizeCache> _sizes;
    // Lengths a size sort asked for in this turn, requested together.
    mutable QStringList _sizesWanted;
    QList<QMetaObject::Connection> _connections;

    // One entry per library track, in the library's order as of the last
    // rebuild (so an entry's index is its track's index in the library's
    // list at that time), and the distinct lower-cased artist, album and
    // genre texts with the index of each by its original text.
    std::vector<Entry> _all;
    std::vector<QString> _words;
    QHash<QString, quint32> _wordOf;
    // What the next rebuild must redo.
    bool _pending = false;
    bool _libraryDirty = true;
    QStringList _changedPaths; // only these, when the library is not dirty
    bool _sectionDirty = true;
    // The section's rows before the search and the rows shown, as indices
    // of _all, and the query and selection they were made for.
    std::vector<int> _section;
    std::vector<int> _rows;
    // Per shown row while the query is not empty: where its match of the
    // query ended, as _matchFrom gives it.
    std::vector<qint64> _matchEnds;
    QString _query;
    std::optional<int> _selectedId;
    int _rebuilds = 0;
};
