/*
 * Runs tag writes on the worker's thread. Each request goes to TagFileWriter, and any exception
 * becomes a failed result carrying its text. The result is emitted with the request's id unless
 * the shared abort flag has been set.
 */
#include "tags/tag_write_worker.h"

#include <exception>

TagWriteWorker::TagWriteWorker(std::shared_ptr<std::atomic_bool> abort, TagFileWriter::Timeouts timeouts)
    : _abort(abort), _writer(abort, timeouts) {}

void TagWriteWorker::process(quint64 id, TagWriteRequest request) {
    if (_abort->load())
        return; // stopping: requests still queued are never answered
    WriteResult result;
    try {
        result = _writer.write(request);
    } catch (const std::exception& e) {
        // Only status and message are set; reason stays empty.
        result = {Sonavell::WriteStatus::failed, QString::fromUtf8(e.what())};
    } catch (...) {
        result = {Sonavell::WriteStatus::failed, QStringLiteral("unknown error")};
    }
    // The flag is checked again after the write, which may take long, so no answer is emitted once
    // stopping has begun.
    if (_abort->load())
        return;
    emit answered(id, result);
}
