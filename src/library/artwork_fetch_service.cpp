/*
 * Finds a cover in an online album catalogue. fetchUrl() builds a search term from artist plus
 * album or title and queries "<base>/search" for one album. It then takes the first result's
 * "artworkUrl100" and rewrites its size segment to the wanted size. fetch() awaits fetchUrl() at
 * the default size and downloads that address. A thrown error is logged with qDebug, while a
 * non-200 answer or an empty result gives no address silently; either way the caller gets nothing.
 * cancel() aborts every request of the shared HttpClient, which then ends as not found.
 */
#include "library/artwork_fetch_service.h"

#include "utils/async.h"
#include "utils/service_registry.h"
#include "state/persistence_service.h"
#include "state/settings_store.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <exception>

namespace {

QString trimmed(const std::optional<QString>& text) {
    return text.value_or(QString()).trimmed();
}

} // namespace

// A null store falls back to the SettingsStore from the service registry.
ArtworkFetchService::ArtworkFetchService(SettingsStore* store, QObject* parent)
    : QObject(parent), _store(store ? store : ServiceRegistry::get<SettingsStore>()) {}

const QRegularExpression& ArtworkFetchService::_sizeSegment() {
    // Matches a size segment such as "100x100bb" in a picture address. The pattern is built once
    // and then shared.
    static const QRegularExpression pattern(QStringLiteral("\\d+x\\d+bb"));
    return pattern;
}

QString ArtworkFetchService::catalogueBase() const {
    // The setting is read on every call. When it is absent or only whitespace, the default
    // catalogue is used instead.
    QString base =
        PersistenceService(_store).readText(QString::fromLatin1(catalogueKey)).value_or(QString());
    if (base.trimmed().isEmpty())
        base = QString::fromLatin1(defaultCatalogue);
    base = base.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString ArtworkFetchService::searchText(const std::optional<QString>& album,
                                        const std::optional<QString>& artist,
                                        const std::optional<QString>& title) {
    const QString who = trimmed(artist);
    if (who.isEmpty())
        return {};
    QString second = trimmed(album);
    if (second.isEmpty())
        second = trimmed(title);
    // For example, artist " A ", an empty album and title "T" give "A T".
    return second.isEmpty() ? who : who + QLatin1Char(' ') + second;
}

void ArtworkFetchService::cancel() {
    _http.abortAll();
}

QCoro::Task<std::optional<QString>> ArtworkFetchService::fetchUrl(std::optional<QString> album,
                                                                  std::optional<QString> artist,
                                                                  std::optional<QString> title,
                                                                  QString size) {
    const QString term = searchText(album, artist, title);
    if (term.isEmpty())
        co_return std::nullopt;
    std::exception_ptr error;
    std::optional<QString> result;
    try {
        // Every key and value fully percent-encoded: "&" and "+" in a name
        // must reach the catalogue as themselves.
        const QByteArray query = "term=" + QUrl::toPercentEncoding(term) + "&entity=album&limit=1&country=us";
        QUrl url(catalogueBase() + QStringLiteral("/search"));
        // StrictMode is used because the query text is already fully encoded.
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
        HttpResponse response = co_await _http.get(url, {}, HttpLimits{timeoutMs, maxSearchBytes});
        if (response.status == 200) {
            QJsonParseError parseError{};
            const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
            // A parse failure is thrown so that it reaches the same logging path as network
            // errors.
            if (parseError.error != QJsonParseError::NoError)
                throw SonavellError(parseError.errorString());
            // A document that is not an object, or has no results, yields an empty address and so
            // no result, without a log entry.
            const QJsonArray results = doc.object().value(QStringLiteral("results")).toArray();
            const QString address =
                results.isEmpty()
                    ? QString()
                    : results.first().toObject().value(QStringLiteral("artworkUrl100")).toString();
            if (!address.isEmpty()) {
                QString rewritten = address;
                // Only the first size segment is replaced. With size "1200x1200",
                // ".../100x100bb.jpg" becomes ".../1200x1200bb.jpg"; an address without a segment
                // is kept as it is.
                const QRegularExpressionMatch match = _sizeSegment().match(rewritten);
                if (match.hasMatch())
                    rewritten.replace(match.capturedStart(), match.capturedLength(),
                                      size + QStringLiteral("bb"));
                result = rewritten;
            }
        }
    } catch (...) {
        // The error is kept and handled after the try block, where it is logged with the search
        // term.
        error = std::current_exception();
    }
    if (error) {
        qDebug().noquote() << QStringLiteral("ArtworkFetchService.fetchUrl failed for \"") + term +
                                  QStringLiteral("\": ") + errorText(error);
        co_return std::nullopt;
    }
    co_return result;
}

QCoro::Task<std::optional<QByteArray>> ArtworkFetchService::fetch(std::optional<QString> album,
                                                                  std::optional<QString> artist,
                                                                  std::optional<QString> title) {
    // Always asks for the default size.
    const std::optional<QString> address = co_await fetchUrl(album, artist, title);
    if (!address)
        co_return std::nullopt;
    std::exception_ptr error;
    std::optional<QByteArray> picture;
    try {
        // HttpClient refuses anything but http(s): a catalogue answer cannot
        // point it at a local file.
        HttpResponse response =
            co_await _http.get(QUrl(*address), {}, HttpLimits{timeoutMs, maxPictureBytes});
        // A 200 answer with an empty body counts as no picture.
        if (response.status == 200 && !response.body.isEmpty())
            picture = std::move(response.body);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The log names the picture address rather than the search term.
        qDebug().noquote() << QStringLiteral("ArtworkFetchService.fetch failed for \"") + *address +
                                  QStringLiteral("\": ") + errorText(error);
        co_return std::nullopt;
    }
    co_return picture;
}
