#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// What one notification of a library list (the library tracks or the play
// queue) changed, so that a list model can update the rows concerned instead
// of resetting (a reset scrolls its view back to the top).
struct LibraryChange {
    Q_GADGET
    QML_VALUE_TYPE(libraryChange)
    Q_PROPERTY(Kind kind MEMBER kind CONSTANT)
    Q_PROPERTY(QStringList paths MEMBER paths CONSTANT)
    Q_PROPERTY(int first MEMBER first CONSTANT)
    Q_PROPERTY(int count MEMBER count CONSTANT)
    Q_PROPERTY(int destination MEMBER destination CONSTANT)
public:
    enum class Kind {
        // The rows of `paths` changed in place (fields, favourite, artwork).
        rowsChanged,
        // `paths` were inserted as one block at index `first` (`count` rows).
        rowsInserted,
        // The rows of `paths` are gone; the others keep their order.
        rowsRemoved,
        // The rows of `paths` now stand together from index `destination`, in
        // that order; the others keep their order. `first` is their old index
        // when they came from one block of `count` rows, else -1.
        rowsMoved,
        // Anything else: read the whole list again.
        reset,
    };
    Q_ENUM(Kind)

    Kind kind = Kind::reset;
    QStringList paths;
    int first = -1;
    int count = 0;
    int destination = -1;

    static LibraryChange changed(QStringList paths);
    static LibraryChange inserted(int first, QStringList paths);
    static LibraryChange removed(QStringList paths);
    static LibraryChange moved(QStringList paths, int destination, int first = -1);
    static LibraryChange wholeList() { return {}; }

    // The description of this change followed by `later` within the same
    // notification: the union for rows changed or removed, one block for
    // adjacent inserts, else a reset.
    LibraryChange then(const LibraryChange& later) const;

    bool operator==(const LibraryChange&) const = default;
};

Q_DECLARE_METATYPE(LibraryChange)
