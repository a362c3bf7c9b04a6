#pragma once

#include "state/enums.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class AudioService;
class LibraryService;

// What the info bar shows for the current path: the rules are a pure
// function (describe) so that they can be checked row by row; the object
// around it follows the engine and the library and looks the path up at most
// once per event-loop turn, never on a position tick.
class NowPlaying : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(bool stopped READ stopped NOTIFY stoppedChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY artistChanged)
    Q_PROPERTY(QString album READ album NOTIFY albumChanged)
    Q_PROPERTY(QString badge READ badge NOTIFY badgeChanged)
    Q_PROPERTY(QString artworkUrl READ artworkUrl NOTIFY artworkUrlChanged)

public:
    struct Input {
        QString path;                   // the engine's current path
        Sonavell::AudioPlayerState state = Sonavell::AudioPlayerState::idle;
        bool videoActive = false;
        bool editReload = false;
        bool streamFailed = false;
        bool streamConnecting = false;
        Sonavell::StreamKind kind = Sonavell::StreamKind::none;
        QVariantMap found;              // the lookup of path now (empty: none)
        QVariantMap remembered;         // the last track found
    };
    struct View {
        bool shown = false;
        bool stopped = false;
        QString title, artist, album, badge, artworkUrl;
        bool operator==(const View&) const = default;
    };
    static View describe(const Input& in);
    // The badge of a path: streams by their kind, local files by the extension
    // of the last path segment only.
    static QString badgeFor(const QString& path, bool foundNow, Sonavell::StreamKind kind);

    explicit NowPlaying(QObject* parent = nullptr);
    // Tests give their own; otherwise the app-wide services.
    void setServices(AudioService* audio, LibraryService* library);

    bool shown() const { return _view.shown; }
    bool stopped() const { return _view.stopped; }
    QString title() const { return _view.title; }
    QString artist() const { return _view.artist; }
    QString album() const { return _view.album; }
    QString badge() const { return _view.badge; }
    QString artworkUrl() const { return _view.artworkUrl; }
    // Library lookups done so far (tests).
    int lookupCount() const { return _lookups; }

    // Looks up and describes again now (the first build, tests).
    Q_INVOKABLE void refresh();

signals:
    void shownChanged();
    void stoppedChanged();
    void titleChanged();
    void artistChanged();
    void albumChanged();
    void badgeChanged();
    void artworkUrlChanged();

private:
    void _schedule();
    void _apply(const View& view);

    QPointer<AudioService> _audio;
    QPointer<LibraryService> _library;
    QList<QMetaObject::Connection> _links;
    QVariantMap _remembered;
    View _view;
    bool _pending = false;
    int _lookups = 0;
};
