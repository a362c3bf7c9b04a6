#pragma once

#include "streams/stream_records.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class LibraryService;
class StreamResolverService;

// The add-from-URL dialog's logic: checks one link, then adds it to the
// library's streams or to the queue; a YouTube playlist is read first and
// held until the user confirms it. Each coroutine keeps copies of what it
// needs and reaches the controller only through a QPointer and the run
// counter, so a dialog closed (controller gone) or superseded mid-check
// starts no further step.
class AddFromUrlController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool toLibrary READ toLibrary WRITE setToLibrary NOTIFY toLibraryChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    // The queue's player: what is loaded (none when idle) and how to play a
    // link. Defaults to PlaybackController.
    struct Player {
        std::function<std::optional<QString>()> currentPath;
        std::function<QCoro::Task<>(QString path)> play;
    };

    static inline const QString invalidUrlText = QStringLiteral("Enter a valid http:// or https:// URL");
    static inline const QString unavailableText = QStringLiteral("Stream unavailable or invalid");
    static inline const QString playlistUnreadableText = QStringLiteral("Could not read playlist");

    explicit AddFromUrlController(QObject* parent = nullptr);

    void setLibrary(LibraryService* library);
    void setResolver(StreamResolverService* resolver);
    void setPlayer(Player player) { _player = std::move(player); }

    bool toLibrary() const { return _toLibrary; }
    void setToLibrary(bool toLibrary);
    bool checking() const { return _checking; }
    QString error() const { return _error; }

    // ADD or Enter with the input's text.
    Q_INVOKABLE void submit(const QString& text);
    // YES on the playlist confirmation: starts the import (not awaited) and
    // asks for the close. NO drops the read playlist and keeps the dialog.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void decline();

signals:
    void toLibraryChanged();
    void checkingChanged();
    void errorChanged();
    // A playlist was read: ask the user before importing it.
    void confirmPlaylist(const QString& title, int count);
    // The dialog's work is over; it closes.
    void done();

private:
    LibraryService* _libraryService() const;
    StreamResolverService* _resolverService() const;
    Player _queuePlayer() const;

    void _setChecking(bool checking);
    void _setError(const QString& error);

    static QCoro::Task<> _addStream(QPointer<AddFromUrlController> self, quint64 run, QString text, bool toLibrary,
                                    QPointer<LibraryService> library, QPointer<StreamResolverService> resolver,
                                    Player player);
    static QCoro::Task<> _readPlaylist(QPointer<AddFromUrlController> self, quint64 run, QString text,
                                       QPointer<StreamResolverService> resolver);

    QPointer<LibraryService> _library;
    QPointer<StreamResolverService> _resolver;
    Player _player;
    bool _toLibrary = true;
    bool _checking = false;
    QString _error;
    quint64 _runs = 0;
    std::optional<PlaylistFetchResult> _pendingPlaylist;
};
