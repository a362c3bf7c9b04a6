/*
 * Implements the fake shell's recorded calls. initEngines logs its start, waits on the engines
 * gate and then logs enginesStarted, while libraryLoaded logs only after its own gate opens, so a
 * test can see which wait is still pending. A gate that is already open returns at once.
 */
#include "fake_shell_backend.h"

#include <qcoro/qcorosignal.h>

QCoro::Task<> Gate::wait() {
    if (!_open)
        co_await qCoro(this, &Gate::opened);
}

void FakeShellBackend::wireServices(AppState&, std::function<void()> changed) {
    calls << "wireServices";
    videoChanged = std::move(changed);
}

QCoro::Task<> FakeShellBackend::initEngines() {
    calls << "initEngines";
    co_await engines.wait();
    calls << "enginesStarted";
}

QCoro::Task<> FakeShellBackend::libraryLoaded() {
    co_await libraryLoad.wait();
    calls << "libraryLoaded";
}

QCoro::Task<> FakeShellBackend::addAdHocToQueue(QStringList paths) {
    calls << "addAdHocToQueue:" + paths.join(',');
    co_return;
}

QCoro::Task<> FakeShellBackend::play(QString path) {
    calls << "play:" + path;
    co_return;
}
