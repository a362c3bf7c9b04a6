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
    // The track of a row (an index of keys()).
    const Track& track(int row) const { return _rows[size_t(row)]->track; }
    // How many rebuilds ran; tests check coalescing with it.
    int rebuildCount() const { return _rebuilds; }

    // ZTableRowSource
    int rowCount() const override { return int(_rows.size()); }
    QString key(int row) const override { return _rows[size_t(row)]->track.path; }
    QString cellText(int row, const QString& columnId, int displayIndex) const override;
    ZTableSortKey sortKey(int row, const QString& columnId) const override;
    int compare(const ZTableSortKey& a, const ZTableSortKey& b, const QString& columnId) const override;
    QString title(int row) const override { return _rows[size_t(row)]->title; }
    bool isFavorite(int row) const override { return _rows[size_t(row)]->track.isFavorite; }
    QUrl artworkUrl(int row) const override;

signals:
    void sectionChanged();
    // After each rebuild, once the rows are in place.
    void rebuilt();

private:
    // One library track with what the search and the title sort read.
    // A copy of the track: holding the service's list instead would make
    // its next write copy all of it.
    struct Prepared {
        Track track;
        QString title;
        bool stream = false;
        // Lower-cased: title, artist, album, genre, file name.
        QString search[5];
    };
    using Row = std::shared_ptr<const Prepared>;

    static Section _sectionOf(std::optional<int> id);
    static Row _prepare(const Track& track);
    void _connect();
    void _onTracksChanged(const LibraryChange& change);
    void _schedule();
    void _rebuild();
    void _refreshLibrary();
    void _refreshChanged(const QStringList& paths);
    std::vector<Row> _sectionRows() const;
    static bool _matches(const Prepared& row, const QString& loweredQuery);
    ZTableSortKey _sizeKey(const QString& path) const;

    std::unique_ptr<ZTableModel> _model;
    QPointer<LibraryService> _library;
    QPointer<AppState> _app;
    QPointer<FileSizeCache> _sizes;
    // Lengths a size sort asked for in this turn, requested together.
    mutable QStringList _sizesWanted;
    QList<QMetaObject::Connection> _connections;

    // The library in its order, and by path.
    std::vector<Row> _all;
    QHash<QString, Row> _byPath;
    // What the next rebuild must redo.
    bool _pending = false;
    bool _libraryDirty = true;
    QStringList _changedPaths; // only these, when the library is not dirty
    bool _sectionDirty = true;
    // The section's rows before the search, the rows shown, and the query
    // and selection they were made for.
    std::vector<Row> _section;
    std::vector<Row> _rows;
    QString _query;
    std::optional<int> _selectedId;
    int _rebuilds = 0;
};
