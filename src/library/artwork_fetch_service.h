#pragma once

#include "utils/http_client.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class SettingsStore;

// One cover lookup in the online album catalogue: the best-matching album of
// an artist and an album (or title), its picture address rewritten to the
// wanted size, and optionally the picture itself. Holds no lookup state; make
// one per use. Every request is bounded in time and size; cancel() ends the
// one in flight, which then counts as not found.
class ArtworkFetchService : public QObject {
    Q_OBJECT

public:
    // The catalogue's base address (scheme and host) is a setting.
    static constexpr const char* catalogueKey = "artwork_catalogue_url";
    static constexpr const char* defaultCatalogue = "https://itunes.apple.com";
    static constexpr const char* defaultSize = "1200x1200";
    static constexpr int timeoutMs = 15000;
    static constexpr qint64 maxSearchBytes = 1024 * 1024;
    static constexpr qint64 maxPictureBytes = 16 * 1024 * 1024;

    // Without a store, the app-wide settings store.
    explicit ArtworkFetchService(SettingsStore* store = nullptr, QObject* parent = nullptr);

    QString catalogueBase() const;

    // "artist album", else "artist title", else "artist"; empty without an
    // artist.
    static QString searchText(const std::optional<QString>& album, const std::optional<QString>& artist,
                              const std::optional<QString>& title);

    QCoro::Task<std::optional<QString>> fetchUrl(std::optional<QString> album, std::optional<QString> artist,
                                                 std::optional<QString> title, QString size = defaultSize);
    QCoro::Task<std::optional<QByteArray>> fetch(std::optional<QString> album, std::optional<QString> artist,
                                                 std::optional<QString> title);

    void cancel();

private:
    static const QRegularExpression& _sizeSegment();

    SettingsStore* _store;
    HttpClient _http;
};
