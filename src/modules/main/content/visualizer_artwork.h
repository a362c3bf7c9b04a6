#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AudioService;
class LibraryService;
struct LibraryChange;

// Which cover the visualizer shows: the artwork of the audio engine's current
// path. The track is looked up again only when that path changes, or when a
// library change names the current path (its cover was fetched or replaced
// while it plays); other notifications look nothing up.
class VisualizerArtwork : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path NOTIFY artworkChanged)
    Q_PROPERTY(quint32 revision READ revision NOTIFY artworkChanged)
    Q_PROPERTY(bool hasArtwork READ hasArtwork NOTIFY artworkChanged)
public:
    explicit VisualizerArtwork(QObject* parent = nullptr);

    // The services it follows; the app-wide ones unless set (tests).
    void setServices(AudioService* audio, LibraryService* library);

    // Path of the cover shown; empty without one.
    QString path() const { return _shownPath; }
    quint32 revision() const { return _revision; }
    bool hasArtwork() const { return _hasArtwork; }
    // Track lookups made so far (tests).
    int lookupCount() const { return _lookups; }

signals:
    void artworkChanged();

private:
    void _follow();
    void _onEngineChanged();
    void _onTracksChanged(const LibraryChange& change);
    void _lookUp();

    QPointer<AudioService> _audio;
    QPointer<LibraryService> _library;
    QList<QMetaObject::Connection> _connections;
    // The engine's path at the last lookup.
    QString _lastPath;
    bool _looked = false;
    QString _shownPath;
    bool _hasArtwork = false;
    quint32 _revision = 0;
    int _lookups = 0;
};
