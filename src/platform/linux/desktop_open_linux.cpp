/*
 * Carries out the desktop openers on Linux. URLs go straight to xdg-open. Revealing a file asks
 * the session's file manager over D-Bus to select it, and opens the file's folder with xdg-open
 * instead when there is no session bus or the call fails.
 */
#include "platform/desktop_open.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace {
// xdg-open is the desktop's opener on every freedesktop system. It gets one
// argument that is an absolute path or an http(s) URL, never an option.
void startOpener(const QString& target) {
    // startDetached leaves the opener running on its own; only a failure to start is noticed, and
    // only as a debug line.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {target}))
        qDebug().noquote() << QStringLiteral("xdg-open could not be started for ") + target;
}
} // namespace

namespace platform {

void openExternalUrl(const std::u16string& url) { startOpener(QString::fromStdU16String(url)); }

void revealFileInFolder(const std::u16string& path) {
    const QFileInfo file(QString::fromStdU16String(path));
    // A missing file ends the call quietly: neither the file manager nor the folder is opened.
    if (!file.exists())
        return;
    const QString folder = file.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        startOpener(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The path goes as a fully encoded file URL, so spaces and non-ASCII names survive inside the
    // D-Bus string.
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    // The call is asynchronous with a 5000 ms time-out, so the caller does not wait; the watcher
    // lives on the heap until its finished handler deletes it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder] {
        // Any error reply, a time-out or no owner of the service name among them, falls back to
        // opening the folder.
        if (watcher->isError())
            startOpener(folder);
        watcher->deleteLater();
    });
}

} // namespace platform
