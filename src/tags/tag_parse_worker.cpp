#include "tags/tag_parse_worker.h"

#include <QThread>

TagParseWorker::TagParseWorker(QObject* parent) : QObject(parent) {
    _thread = new QThread();
    _thread->setObjectName(QStringLiteral("TagParseWorker"));
    _reader = new QObject();
    _reader->moveToThread(_thread);
    _thread->start();
}

TagParseWorker::~TagParseWorker() {
    dispose();
}

QCoro::Task<std::optional<TrackTags>> TagParseWorker::parse(QString path) {
    auto pending = std::make_shared<Pending>();
    if (!_disposed) {
        _pending.push_back(pending);
        // Both hops are queued calls between two fixed objects, so requests are
        // read and answers arrive in the order they were made.
        QMetaObject::invokeMethod(
            _reader,
            [this, path]() {
                std::optional<TrackTags> result = parseTrackMeta(path);
                QMetaObject::invokeMethod(
                    this, [this, result = std::move(result)]() mutable { _answer(std::move(result)); },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }
    // A named awaiter: GCC 12 destroys a temporary one twice across the
    // suspension.
    Awaiter awaiter{pending};
    std::optional<TrackTags> result = co_await awaiter;
    co_return result;
}

void TagParseWorker::_answer(std::optional<TrackTags> result) {
    if (_disposed || _pending.empty())
        return;
    std::shared_ptr<Pending> oldest = std::move(_pending.front());
    _pending.pop_front();
    oldest->result = std::move(result);
    oldest->done = true;
    if (oldest->waiter)
        oldest->waiter.resume();
}

void TagParseWorker::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    _pending.clear();
    // quit() ends the loop after the current file: requests not yet read are
    // dropped with the reader. Answers already posted are ignored by _answer.
    _thread->quit();
    _thread->wait();
    delete _reader;
    _reader = nullptr;
    delete _thread;
    _thread = nullptr;
}
