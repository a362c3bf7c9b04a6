#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <chrono>
#include <optional>

// "mm:ss", or "hh:mm:ss" once the reference (the total when given, else the
// duration) reaches an hour; hours are not capped at two digits. Negative
// spans show as zero.
QString formatDuration(std::chrono::microseconds duration,
                       std::optional<std::chrono::microseconds> total = std::nullopt);

// True when the text is an absolute http or https URL that names a host.
bool isOpenableUrl(const QString& url);

// Hands an openable URL to the system URL opener without waiting; anything
// else is ignored.
void openUrlExternally(const QString& url);

// Puts the text on the system clipboard as plain text only, so pasting into a
// rich-text editor never turns a title into markup. Does nothing in a program
// without a GUI application (there is no clipboard to reach).
void copyText(const QString& text);

// Shows the file selected in the file manager, or its folder when no file
// manager offers that. The file itself is never handed to an opener.
void revealInExplorer(const QString& path);

// The helpers above for QML, with times in milliseconds.
class Utilities : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    Q_INVOKABLE static QString formatDuration(double milliseconds, const QVariant& totalMilliseconds = QVariant());
    Q_INVOKABLE static void openUrlExternally(const QString& url) { ::openUrlExternally(url); }
    Q_INVOKABLE static void revealInExplorer(const QString& path) { ::revealInExplorer(path); }
    Q_INVOKABLE static void copyText(const QString& text) { ::copyText(text); }
};
