/*
 * Opens Qt widget file dialogs to pick several files, a folder or one file, and awaits each
 * through a coroutine on the dialog's finished signal instead of exec(). Each picker first checks
 * that the application is a QApplication, builds and owns its own dialog, runs it, then turns the
 * selection into local paths. A cancelled dialog, a missing QApplication and an unusable selection
 * all give nullopt.
 */
#include "platform/widget_import_dialogs.h"

#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QUrl>

#include <qcoro/qcorosignal.h>

namespace {

// QFileDialog is a widget, and creating one without a QApplication would abort the program, so
// callers turn false into a cancel.
bool widgetsAvailable() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    qWarning().noquote() << "WidgetImportDialogs: file dialogs need a QApplication";
    return false;
}

// Opens the dialog (window-modal, no nested event loop) and waits for its
// answer. The caller owns the dialog.
QCoro::Task<bool> run(QFileDialog* dialog) {
    dialog->open();
    // Resumes with the int that finished carries; the dialog must stay alive until then, which the
    // callers' unique_ptr ensures across the await.
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    co_return result == QDialog::Accepted;
}

QString nameFilter(const QStringList& extensions) {
    QStringList patterns;
    // Unix file names are case-sensitive, the extension test is not.
    for (const QString& ext : extensions)
        patterns << QStringLiteral("*.") + ext << QStringLiteral("*.") + ext.toUpper();
    // For {"mp3","flac"} this gives "*.mp3 *.MP3 *.flac *.FLAC".
    return patterns.join(QLatin1Char(' '));
}

} // namespace

QCoro::Task<std::optional<QStringList>> WidgetImportDialogs::pickFiles(QStringList extensions) {
    if (!widgetsAvailable())
        co_return std::nullopt;
    // Has no parent and is owned here, so it is deleted when the coroutine ends, whichever path it
    // takes.
    std::unique_ptr<QFileDialog> dialog(new QFileDialog());
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(nameFilter(extensions));
    if (!co_await run(dialog.get()))
        co_return std::nullopt;
    QStringList paths;
    // URLs that are not local files are dropped, so an accepted dialog can yield an empty list
    // rather than nullopt.
    for (const QUrl& url : dialog->selectedUrls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    }
    co_return paths;
}

QCoro::Task<std::optional<QString>> WidgetImportDialogs::pickFolder() {
    if (!widgetsAvailable())
        co_return std::nullopt;
    std::unique_ptr<QFileDialog> dialog(new QFileDialog());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    if (!co_await run(dialog.get()))
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    // An accepted dialog with no usable folder is treated like a cancel.
    if (chosen.isEmpty() || chosen.first().isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

QCoro::Task<std::optional<QString>> WidgetImportDialogs::pickFile(QStringList extensions, QString folder) {
    if (!widgetsAvailable())
        co_return std::nullopt;
    std::unique_ptr<QFileDialog> dialog(new QFileDialog());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(extensions));
    // An empty folder leaves the dialog at its own starting folder.
    if (!folder.isEmpty())
        dialog->setDirectory(folder);
    if (!co_await run(dialog.get()))
        co_return std::nullopt;
    const QList<QUrl> urls = dialog->selectedUrls();
    if (urls.isEmpty() || !urls.first().isLocalFile() || urls.first().toLocalFile().isEmpty())
        co_return std::nullopt;
    co_return urls.first().toLocalFile();
}
