/*
 * Runs the asynchronous register and unregister operations and publishes busy, message and error
 * for the settings card. Each start numbers its run and clears the last outcome. Only the newest
 * run's outcome is written, so an older run finishing late changes nothing. An exception thrown by
 * the operation becomes an "Error: " message. The operations default to FileAssociationService's
 * and can be replaced with setOperations.
 */
#include "modules/settings/file_association_controller.h"

#include "desktop/file_association_service.h"
#include "utils/async.h"

#include <exception>

FileAssociationController::FileAssociationController(QObject* parent)
    : QObject(parent), _register(&FileAssociationService::registerAssociations),
      _unregister(&FileAssociationService::unregisterAssociations) {}

void FileAssociationController::setOperations(Operation registerOperation, Operation unregisterOperation) {
    _register = std::move(registerOperation);
    _unregister = std::move(unregisterOperation);
}

void FileAssociationController::registerAssociations() {
    _start(_register, QStringLiteral("Registered successfully."));
}

void FileAssociationController::unregisterAssociations() {
    _start(_unregister, QStringLiteral("Unregistered."));
}

void FileAssociationController::_start(const Operation& operation, QString successText) {
    // An empty operation starts nothing and leaves busy untouched.
    if (!operation)
        return;
    // Example: run 1 starts, then run 2; when run 1 finishes, _runs is 2, so it is ignored and
    // busy stays until run 2 ends.
    const quint64 run = ++_runs;
    // The last run's outcome does not describe this one.
    if (!_message.isEmpty()) {
        _message.clear();
        emit messageChanged();
    }
    if (_error) {
        _error = false;
        emit errorChanged();
    }
    _setBusy(true);
    // The run's frame keeps only a guarded pointer to the controller, which
    // the card may destroy at any time.
    fireAndForget(_run(QPointer<FileAssociationController>(this), run, operation, std::move(successText)),
                  QStringLiteral("FileAssociationController.run"));
}

QCoro::Task<> FileAssociationController::_run(QPointer<FileAssociationController> self, quint64 run,
                                              Operation operation, QString successText) {
    QString failure;
    try {
        // The operation was copied into this frame, so a later setOperations does not affect a run
        // already under way.
        co_await operation();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // The controller was destroyed while the operation ran; its outcome is dropped.
    if (!self)
        co_return;
    if (failure.isEmpty())
        self->_finish(run, successText, false);
    else
        self->_finish(run, QStringLiteral("Error: ") + failure, true);
}

void FileAssociationController::_finish(quint64 run, QString text, bool failed) {
    // A stale run leaves message, error and busy to the newer run.
    if (run != _runs)
        return;
    if (_message != text) {
        _message = std::move(text);
        emit messageChanged();
    }
    if (_error != failed) {
        _error = failed;
        emit errorChanged();
    }
    _setBusy(false);
}

void FileAssociationController::_setBusy(bool busy) {
    if (_busy == busy)
        return;
    _busy = busy;
    emit busyChanged();
}
