#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class AppState;
class LibraryService;

// What the playlist dialogs do with a confirmed name or choice. The steps
// that follow a close (adding to a new playlist, refreshing the playlist the
// library shows) run here on their own, so they finish even when the dialog
// and this object are gone by then.
//
// A name is accepted only when it is not blank after trimming and no other
// playlist has it: the database would refuse a taken name after the dialog
// had closed, losing the user's input without a word. A taken name keeps
// the dialog open and says so in a toast.
class PlaylistDialogs : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The playlists in list order, as {id, name} maps.
    Q_PROPERTY(QVariantList playlists READ playlists NOTIFY playlistsChanged)

public:
    struct Context {
        QPointer<LibraryService> library;
        QPointer<AppState> app;
    };

    explicit PlaylistDialogs(QObject* parent = nullptr);

    // QML gets the app-wide services; tests set their own.
    void setContext(const Context& context);
    void classBegin() override {}
    void componentComplete() override;
    static Context appContext();

    QVariantList playlists() const;

    // True when a playlist other than exceptId is named exactly name.
    Q_INVOKABLE bool nameTaken(const QString& name, const QVariant& exceptId = QVariant()) const;

    // Each returns whether the name was accepted, that is whether the dialog
    // should close; nothing is changed otherwise.
    Q_INVOKABLE bool create(const QString& text);
    Q_INVOKABLE bool createAndAdd(const QString& text, const QStringList& paths);
    Q_INVOKABLE bool rename(qint64 id, const QString& text);

    // Adds the paths to the playlist; when the library shows that playlist,
    // its shown members are read again afterwards.
    Q_INVOKABLE void add(qint64 id, const QStringList& paths);
    // Deletes the playlist; the library falls back to ALL AUDIO when it
    // showed that one.
    Q_INVOKABLE void remove(qint64 id);

    // The steps after a close, for tests to await.
    static QCoro::Task<> createAndAddTask(Context context, QString name, QStringList paths);
    static QCoro::Task<> addTask(Context context, qint64 id, QStringList paths);

signals:
    void playlistsChanged();

private:
    // The trimmed name when it may be used, else an empty text.
    QString _acceptedName(const QString& text, const QVariant& exceptId) const;

    Context _context;
    QMetaObject::Connection _watch;
};
