#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppState;
class LibraryService;

// What the library top bar shows and does: the buttons of the selected
// section, PLAY ALL and ADD TO QUEUE over the whole section, the confirmed
// clears, and the search field's text with its debounced write.
//
// The field follows AppState's query only when someone else changes it (a
// reveal clearing the search, say): then the pending write is dropped, so
// nothing typed before it comes back. Other notifications of AppState leave
// the field alone.
class LibraryTopBarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // [{id, label}] left to right; {id: "rule"} is the rule before PLAY ALL.
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY buttonsChanged)
    // What the search field shows.
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    struct Context {
        LibraryService* library = nullptr;
        AppState* app = nullptr;
        std::function<std::optional<QString>()> currentPath;
        std::function<QCoro::Task<>(QString)> play;
        std::function<QCoro::Task<>()> stop;
    };
    static constexpr int debounceMs = 150;

    explicit LibraryTopBarController(QObject* parent = nullptr);
    LibraryTopBarController(Context context, QObject* parent = nullptr);
    // The field goes with the bar: it no longer has the focus.
    ~LibraryTopBarController() override;

    QVariantList buttons() const;
    QString text() const { return _text; }
    bool debouncePending() const { return _debounce.isActive(); }

    // The whole selected section, whatever the search: FAVORITES in library
    // order, a playlist as selected.
    QStringList currentPaths() const;

    // A field edit: the text is written to AppState 150 ms after the last one.
    Q_INVOKABLE void edit(const QString& text);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void setFieldFocused(bool focused);

    // The buttons that act at once: imports, PLAY ALL, ADD TO QUEUE.
    Q_INVOKABLE void press(const QString& id);
    // A clear the user confirmed ("clearPlaylist", "clearAudio", ...).
    Q_INVOKABLE void confirmClear(const QString& id);
    QCoro::Task<> clearTask(QString id);
    void playAll();
    QCoro::Task<> addToQueueTask();

signals:
    void buttonsChanged();
    void textChanged();
    // AppState asked for the search field to take the focus.
    void focusRequested();

private:
    void _connect();
    void _write();
    void _queryChanged();

    Context _context;
    QPointer<AppState> _app;
    QString _text;
    QString _pending;
    QTimer _debounce;
    bool _writing = false;
};
