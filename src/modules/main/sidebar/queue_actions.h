#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppState;
class LibraryService;

// What the queue side bar's rows, menu and footer ask for, carried out on the
// library and the players. Nothing here is awaited by the screen; the paths
// are the ones the caller captured (a menu keeps the path of the row it
// opened on, whatever row its delegate shows by the time of the choice).
class QueueActions : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    struct Context {
        QPointer<LibraryService> library;
        std::function<QCoro::Task<>(QString)> play;
        // PlaybackController.stop: an active video, and the audio engine
        // while it plays or is paused.
        std::function<QCoro::Task<>()> stopPlayback;
        // The audio engine's path, and whether it is opening one (a stream
        // still connecting), which stopPlayback leaves running.
        std::function<std::optional<QString>()> audioPath;
        std::function<bool()> audioLoading;
        std::function<QCoro::Task<>()> stopAudio;
        // Whether an engine plays now (or is paused), and a count of the
        // loads the audio engine began.
        std::function<bool()> playing;
        std::function<qint64()> loads;
        std::function<void()> enterEndOfQueue;
    };

    explicit QueueActions(QObject* parent = nullptr) : QObject(parent) {}

    Context context() const { return _context ? *_context : appContext(); }
    void setContext(std::optional<Context> context) { _context = std::move(context); }
    static Context appContext();

    Q_INVOKABLE void play(const QString& path);
    // Moves the dragged entry to newIndex; its old index is read now, from
    // its path, since the queue may have changed during the drag.
    Q_INVOKABLE void reorder(const QString& path, int newIndex);
    Q_INVOKABLE void toggleFavorite(const QString& path);
    Q_INVOKABLE void promoteToLibrary(const QString& path);
    // Stops the audio engine first when it plays this path; a playing video
    // is left alone.
    Q_INVOKABLE void remove(const QString& path);
    QCoro::Task<> removeTask(QString path);
    // Stops everything, also a load under way, and empties the queue at
    // once; the stopped end-of-queue state follows unless a newer play
    // started meanwhile.
    Q_INVOKABLE void clear();
    QCoro::Task<> clearTask();

    // The context menu of a queue entry: [{value, label, icon, danger}] and
    // {divider: true}, dividers only between non-empty groups.
    Q_INVOKABLE QVariantList menuEntries(const QString& path) const;
    // Carries out a menu choice that needs no screen (everything but play
    // and the playlist dialogs); false when the value is not one of those.
    Q_INVOKABLE bool trigger(const QString& value, const QString& path);

    // The text "Copy Title" copies: the title, else the last path segment.
    static QString titleText(const QString& path, const std::optional<QString>& title);

private:
    std::optional<Context> _context;
};
