#pragma once

#include "tags/tag_parser.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <memory>

class QThread;

// The background thread that reads tags, so that the UI thread never parses a
// file. One request at a time, answered in request order: the UI side matches
// answers to its pending requests first in, first out. After dispose() the
// requests still pending are never answered.
class TagParseWorker : public QObject {
    Q_OBJECT

public:
    explicit TagParseWorker(QObject* parent = nullptr);
    ~TagParseWorker() override;

    // Empty when the file could not be read at all.
    QCoro::Task<std::optional<TrackTags>> parse(QString path);

    // Stops the thread once the file it is reading (if any) is done.
    void dispose();
    bool isDisposed() const { return _disposed; }
    int pendingCount() const { return int(_pending.size()); }

private:
    struct Pending {
        std::optional<TrackTags> result;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    struct Awaiter {
        std::shared_ptr<Pending> pending;
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { pending->waiter = h; }
        std::optional<TrackTags> await_resume() { return std::move(pending->result); }
    };

    void _answer(std::optional<TrackTags> result);

    QThread* _thread = nullptr;
    QObject* _reader = nullptr; // lives in _thread
    std::deque<std::shared_ptr<Pending>> _pending;
    bool _disposed = false;
};
