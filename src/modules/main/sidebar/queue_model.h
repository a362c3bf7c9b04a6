#pragma once

#include "library/library_change.h"
#include "library/track.h"

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <vector>

class LibraryService;

// The queue side bar's rows: the play queue in play order, narrowed by the
// search query to the entries whose displayed name matches it fuzzily.
//
// Queue notifications are applied as a difference between the rows shown
// and the rows due (removals, one moved row, insertions, changed fields), so
// the list keeps its scroll position; only a new query, a shuffle or an
// edit too scattered to replay row by row resets it.
class QueueModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The path being played; its row reports isCurrent.
    Q_PROPERTY(QString currentPath READ currentPath WRITE setCurrentPath NOTIFY currentPathChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int queueCount READ queueCount NOTIFY queueCountChanged)

public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        NameRole,
        TitleRole,
        IsCurrentRole,
        IsStreamRole,
        IsVideoRole,
        IsAdHocRole,
        IsFavoriteRole,
    };
    Q_ENUM(Role)

    explicit QueueModel(QObject* parent = nullptr);

    // QML gets the app-wide library; tests set their own.
    void setLibrary(LibraryService* library);
    void classBegin() override {}
    void componentComplete() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString query() const { return _query; }
    void setQuery(const QString& query);
    QString currentPath() const { return _currentPath; }
    void setCurrentPath(const QString& path);
    int queueCount() const { return _count; }

    // The shown rows' paths, in order.
    QStringList visiblePaths() const { return _rows; }
    // The row of a path among the shown rows, -1 when it is not shown.
    Q_INVOKABLE int rowOf(const QString& path) const;
    // The path's index in the whole queue, -1 when it is not queued.
    Q_INVOKABLE int queueIndexOf(const QString& path) const { return _indexOf.value(path, -1); }
    Q_INVOKABLE QString nameOf(const QString& path) const;
    Q_INVOKABLE QString pathAt(int row) const { return row >= 0 && row < _rows.size() ? _rows[row] : QString(); }

    // Title when present and not empty, else the path's last segment (split
    // at "/" and "\").
    static QString displayName(const Track& track);

signals:
    void queryChanged();
    void currentPathChanged();
    void countChanged();
    void queueCountChanged();

private:
    struct Name {
        std::optional<QString> title;
        QString shown;
        QString lowered;
    };

    void _queueChanged(const LibraryChange& change);
    void _readQueue(bool shapeChanged);
    // One entry moved: only the rows between its two places are touched.
    bool _moveOne(const LibraryChange& change);
    const Name& _name(const Track& track);
    // The rows the query shows, in queue order. Records where each match
    // ended, so the next keystroke can start from there.
    QStringList _due();
    // A query that extends the last one: drops the rows it no longer
    // matches, in place, and resets the view once.
    void _narrowRows();
    // Brings _rows to target with row-level signals; false when the change
    // is too scattered and a reset is cheaper.
    bool _apply(const QStringList& target);
    void _resetTo(QStringList target);

    QPointer<LibraryService> _library;
    QMetaObject::Connection _watch;
    // No copy of the queue is kept: a kept copy would make the library's
    // next in-place edit duplicate the whole list.
    QList<Track> _tracks() const;
    int _count = 0;
    // The lower-cased displayed names in queue order.
    QStringList _lowered;
    QHash<QString, int> _indexOf;
    QHash<QString, Name> _names;
    QStringList _rows;
    QString _query;
    QString _loweredQuery;
    QString _currentPath;
    // The shown rows' queue indices and where the greedy match of
    // `_narrowed` ended in each row's lowered name. A query that extends it
    // keeps only rows in which its added letters follow that end, which
    // gives the same rows as a full match. Cleared by every queue change
    // (the indices and names may be stale).
    QString _narrowed;
    bool _narrowValid = false;
    std::vector<int> _narrowIndex;
    std::vector<qsizetype> _narrowEnd;
};
