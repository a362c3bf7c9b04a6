#pragma once

#include "library/track.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

// The user's playlists as the playlist panel lists them: one row per
// playlist in list order, with its member count (0 when the counts do not
// know it) and whether it holds the track now playing.
class PlaylistPanelModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by PlaylistPanelController")

public:
    enum Role { idRole = Qt::UserRole + 1, nameRole, countRole, highlightedRole };

    explicit PlaylistPanelModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Same playlists in the same order: only the changed rows notify; one
    // playlist moved: a row move; anything else: a reset.
    void setPlaylists(const QList<Playlist>& playlists, const QHash<qint64, int>& counts);
    void setHighlighted(const QSet<qint64>& ids);
    QSet<qint64> highlighted() const { return _highlighted; }
    qint64 idAt(int row) const { return _rows[row].id; }

private:
    struct Row {
        qint64 id = 0;
        QString name;
        int count = 0;
        bool operator==(const Row&) const = default;
    };
    bool _tryMove(const QList<Row>& rows);

    QList<Row> _rows;
    QSet<qint64> _highlighted;
};
