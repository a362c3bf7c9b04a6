#pragma once

#include "tags/tag_file_writer.h"
#include "tags/tag_write_request.h"

#include <QObject>

#include <atomic>
#include <memory>

// Lives on the tag-writing thread: takes one request at a time, in arrival
// order, and answers each with its result.
class TagWriteWorker : public QObject {
    Q_OBJECT
public:
    TagWriteWorker(std::shared_ptr<std::atomic_bool> abort, TagFileWriter::Timeouts timeouts);

public slots:
    void process(quint64 id, TagWriteRequest request);

signals:
    void answered(quint64 id, WriteResult result);

private:
    std::shared_ptr<std::atomic_bool> _abort;
    TagFileWriter _writer;
};
