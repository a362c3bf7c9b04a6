#pragma once

#include "widgets/ui/ztable/ztable_model.h"
#include "widgets/ui/ztable/ztable_row_source.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <vector>

// A row owner for table tests and benchmarks: rows with a title, an artist,
// an album, a year and a BPM, their sort texts lower-cased once when a row is
// made, as a real owner prepares them. Reachable from QML (register it).
class ZTableFixture : public QObject, public ZTableRowSource {
    Q_OBJECT
    Q_PROPERTY(ZTableModel* model READ model CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowsChanged)
    // The cover every row shows (none by default); set it before the rows.
    Q_PROPERTY(QUrl artwork MEMBER _artwork)

public:
    struct Row {
        QString key;
        QString title;
        QString artist;
        QString album;
        int year = 0;
        double bpm = 0;
        QString titleLower;
        QString artistLower;
        QString albumLower;
    };

    explicit ZTableFixture(QObject* parent = nullptr);

    ZTableModel* model() const { return _model; }
    static Row makeRow(const QString& key, const QString& title, const QString& artist = {},
                       const QString& album = {}, int year = 0, double bpm = 0);

    // Replaces every row (n generated rows "k0", "k1", ... with varied texts).
    Q_INVOKABLE void fill(int n);
    // Rows are given as maps {key, title, artist, album, year, bpm}.
    Q_INVOKABLE void setRows(const QVariantList& rows);
    void setRows(std::vector<Row> rows);
    // n generated rows with fresh keys inserted before position `at`.
    Q_INVOKABLE void insertAt(int at, int n);
    Q_INVOKABLE void removeKey(const QString& key);
    // Keeps only the rows at `kept` (ascending indices) and tells the model
    // so through sourceFiltered(), as an owner narrowing its search does.
    void keepRows(const std::vector<int>& kept);
    // Changes a value (title, artist, album, year or bpm) of one row.
    Q_INVOKABLE void setValue(int row, const QString& column, const QVariant& value);
    Q_INVOKABLE QString keyAtRow(int row) const { return _rows[size_t(row)].key; }

    // The app-wide settings store, for QML tests.
    Q_INVOKABLE QStringList storedList(const QString& key) const;
    Q_INVOKABLE bool isStored(const QString& key) const;
    Q_INVOKABLE void clearStore();

    int rowCount() const override { return int(_rows.size()); }
    QString key(int row) const override { return _rows[size_t(row)].key; }
    QString cellText(int row, const QString& columnId, int displayIndex) const override;
    ZTableSortKey sortKey(int row, const QString& columnId) const override;
    QString title(int row) const override { return _rows[size_t(row)].title; }
    bool isFavorite(int row) const override { return row % 7 == 0; }
    QUrl artworkUrl(int) const override { return _artwork; }

signals:
    void rowsChanged();

private:
    void _changed();

    std::vector<Row> _rows;
    int _nextKey = 0;
    QUrl _artwork;
    ZTableModel* _model;
};
