/*
 * Formats play times as clock text and guards a few desktop actions (opening web links, copying
 * text, showing a file in its folder) before they reach the platform layer. The QML wrapper
 * converts milliseconds to microseconds first.
 */
#include "utils/utilities.h"

#include "platform/desktop_open.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include <cmath>

using namespace std::chrono;

namespace {
// Pads to at least two digits; larger values such as 123 stay whole.
QString two(qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }
} // namespace

QString formatDuration(microseconds duration, std::optional<microseconds> total) {
    const microseconds d = std::max(duration, microseconds(0));
    const microseconds reference = total ? std::max(*total, microseconds(0)) : d;
    const qint64 hours = duration_cast<std::chrono::hours>(d).count();
    const qint64 wholeMinutes = duration_cast<minutes>(d).count();
    const qint64 wholeSeconds = duration_cast<seconds>(d).count();
    const QString mm = two(wholeMinutes - 60 * hours);
    const QString ss = two(wholeSeconds - 60 * wholeMinutes);
    // The total picks the format, not the duration. Example: 90 s against a 2 h total gives hours
    // 0, minutes "01" and seconds two(90 - 60) = "30", and because the reference is 120 minutes
    // the text is 00:01:30 rather than 01:30.
    if (duration_cast<minutes>(reference).count() < 60)
        return mm + QLatin1Char(':') + ss;
    return two(hours) + QLatin1Char(':') + mm + QLatin1Char(':') + ss;
}

bool isOpenableUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void openUrlExternally(const QString& text) {
    if (!isOpenableUrl(text))
        return;
    // The URL is parsed again in strict mode and sent fully percent-encoded, so the opener gets
    // the URL that passed the check.
    platform::openExternalUrl(QUrl(text, QUrl::StrictMode).toString(QUrl::FullyEncoded).toStdU16String());
}

void copyText(const QString& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::clipboard()->setText(text);
}

void revealInExplorer(const QString& path) {
    if (path.isEmpty())
        return;
    platform::revealFileInFolder(path.toStdU16String());
}

QString Utilities::formatDuration(double ms, const QVariant& totalMs) {
    // Infinite or NaN input becomes zero, and fractions of a microsecond are truncated toward
    // zero.
    const auto toMicros = [](double v) { return microseconds(std::isfinite(v) ? qint64(v * 1000.0) : 0); };
    std::optional<microseconds> total;
    // An absent or null QML argument leaves the total unset, so the duration alone chooses the
    // format.
    if (totalMs.isValid() && !totalMs.isNull())
        total = toMicros(totalMs.toDouble());
    return ::formatDuration(toMicros(ms), total);
}
