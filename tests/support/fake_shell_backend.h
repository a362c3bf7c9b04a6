#pragma once

#include "shell/shell_backend.h"

#include <QObject>
#include <QStringList>

// A gate a fake operation waits behind until a test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    explicit Gate(bool open = true) : _open(open) {}
    bool isOpen() const { return _open; }
    void close() { _open = false; }
    void open() {
        _open = true;
        emit opened();
    }
    QCoro::Task<> wait();
signals:
    void opened();

private:
    bool _open;
};

// Records every call of the desktop shell as text ("addAdHocToQueue:/a,/b")
// in the order made; the library load and the engines wait behind gates.
class FakeShellBackend : public ShellBackend {
public:
    QStringList calls;
    Gate libraryLoad{true};
    Gate engines{true};
    bool video = false;
    std::function<void()> videoChanged;

    void wireServices(AppState&, std::function<void()> changed) override;
    void startDynamicAccent(AppState&) override { calls << "startDynamicAccent"; }
    QCoro::Task<> initEngines() override;
    void checkForUpdate() override { calls << "checkForUpdate"; }
    bool videoActive() const override { return video; }
    QCoro::Task<> libraryLoaded() override;
    QCoro::Task<> addAdHocToQueue(QStringList paths) override;
    QCoro::Task<> play(QString path) override;
    void dropToQueue(QStringList paths) override { calls << "dropToQueue:" + paths.join(','); }
};
