#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The table's row decisions that need no view: the order after a reorder
// drop, a drag's payload and the context menus' entries. QML calls them with
// what the view knows; tests call them with tables of cases.
class ZTableRowOps : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The one drag key of track-path payloads (lists of keys), shared with
    // every view that accepts tracks from the table.
    Q_PROPERTY(QString trackDragKey READ trackDragKey CONSTANT)

public:
    static QString trackDragKey() { return QStringLiteral("application/x-sonavell-track-paths"); }

    // Which optional owner callbacks are given; their entries appear only then.
    struct Callbacks {
        bool analyzeBpm = false;
        bool analyzeKey = false;
        bool editMetadata = false;
        bool removeFromPlaylist = false;
    };

    using QObject::QObject;

    // The complete new order of the displayed keys after dropping `payload`
    // on the row at `position` (its upper half when `above`), or an empty list
    // when the drop changes nothing: position beyond the rows, no payload key
    // displayed, or the target among the moved keys.
    Q_INVOKABLE static QStringList dropOrder(const QStringList& payload, int position, bool above,
                                             const QStringList& displayKeys);
    // Whether a drag with this payload may drop here: at least one of its keys
    // is displayed.
    Q_INVOKABLE static bool acceptsPayload(const QStringList& payload, const QStringList& displayKeys);
    // What dragging the row drags: the whole selection when the row is part
    // of a multi-row selection, else the row alone.
    Q_INVOKABLE static QStringList dragPayload(const QString& key, const QStringList& selected);
    // The drag chip's text.
    Q_INVOKABLE static QString chipText(const QStringList& payload, const QString& title);

    // Entries as maps {value, label, icon, danger}; a divider is {divider: true}.
    static QVariantList rowMenu(const QString& key, bool favorite, const Callbacks& given);
    static QVariantList multiMenu(const QStringList& keys, int favorites, int nonFavorites, const Callbacks& given);
    // The same for QML, the callbacks named in a map of flags
    // {analyzeBpm, analyzeKey, editMetadata, removeFromPlaylist}.
    Q_INVOKABLE static QVariantList rowMenuFor(const QString& key, bool favorite, const QVariantMap& given);
    Q_INVOKABLE static QVariantList multiMenuFor(const QStringList& keys, int favorites, int nonFavorites,
                                                 const QVariantMap& given);
};
