#pragma once

#include "library/track.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ArtworkFetchService;
class AudioService;
class LibraryService;

// The metadata dialog's logic over the local audio tracks it was opened with:
// the fields with their mixed state, the common cover, a new picture from a
// file, a drop or the online catalogue, and the save with its playback
// reload. Coroutines keep copies of their inputs and reach the controller
// only through a QPointer and the run counter; the steps after the dialog
// closes (the edit, the reload) run here, not in QML.
class EditMetadataController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList paths READ paths WRITE setPaths NOTIFY pathsChanged)
    Q_PROPERTY(int trackCount READ trackCount NOTIFY pathsChanged)
    Q_PROPERTY(QVariantList fields READ fields NOTIFY pathsChanged)
    Q_PROPERTY(int unwritableCount READ unwritableCount NOTIFY pathsChanged)
    Q_PROPERTY(bool artworkMixed READ artworkMixed NOTIFY artworkChanged)
    Q_PROPERTY(QString artworkUrl READ artworkUrl NOTIFY artworkChanged)
    Q_PROPERTY(bool fetching READ fetching NOTIFY fetchingChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(int progressDone READ progressDone NOTIFY progressChanged)
    Q_PROPERTY(int progressTotal READ progressTotal NOTIFY progressChanged)
public:
    struct Field {
        QString key;
        QString label;
        QString initial;
        bool mixed = false;
    };

    static constexpr qsizetype maxPictureBytes = 16 * 1024 * 1024;
    static inline const QString numberToast = QStringLiteral("Year, track # and disc # must be numbers.");
    static inline const QString dropToast = QStringLiteral("Drop a JPG or PNG image.");
    static inline const QString unreadableToast = QStringLiteral("Could not read the image file.");
    static inline const QString notFoundToast = QStringLiteral("No artwork found for that artist / album.");
    static inline const QString noArtistToast = QStringLiteral("Enter an artist (and album) to search for artwork.");

    using Fetcher = std::function<QCoro::Task<std::optional<QByteArray>>(
        std::optional<QString> album, std::optional<QString> artist, std::optional<QString> title)>;

    explicit EditMetadataController(QObject* parent = nullptr);
    ~EditMetadataController() override;

    void setLibrary(LibraryService* library);
    void setAudio(AudioService* audio);
    void setFetcher(Fetcher fetcher) { _fetcher = std::move(fetcher); }
    // One picture file (jpg, jpeg, png); none when cancelled.
    using FilePicker = std::function<QCoro::Task<std::optional<QString>>()>;
    void setFilePicker(FilePicker picker) { _picker = std::move(picker); }

    // The fields of tracks, in the dialog's order (the title only for one).
    static QList<Field> buildFields(const QList<Track>& tracks);
    // "" -> a cleared value; decimal or 0x hexadecimal with an optional
    // sign in the 32-bit range -> the number; anything else -> none.
    static std::optional<std::optional<int>> parseNumber(const QString& trimmed);
    // The change set of the typed texts (field key -> text) over fields;
    // none when a number field does not parse.
    static std::optional<TracksCompanion> changesOf(const QList<Field>& fields, const QVariantMap& texts);
    // True when bytes decode as an image and are not too big.
    static bool isPicture(const QByteArray& bytes);

    QStringList paths() const { return _paths; }
    void setPaths(const QStringList& paths);
    int trackCount() const { return int(_tracks.size()); }
    QVariantList fields() const;
    int unwritableCount() const { return _unwritable; }
    bool artworkMixed() const { return _artworkMixed; }
    // The pending picture when one was chosen, else the stored common cover.
    QString artworkUrl() const;
    bool fetching() const { return _fetching; }
    bool saving() const { return _saving; }
    int progressDone() const;
    int progressTotal() const;
    bool artworkChosen() const { return _artworkChanged; }
    QByteArray chosenArtwork() const { return _artwork.value_or(QByteArray()); }

    Q_INVOKABLE void browse();
    Q_INVOKABLE void drop(const QList<QUrl>& urls);
    Q_INVOKABLE void fetch(const QString& album, const QString& artist, const QString& title);
    Q_INVOKABLE void save(const QVariantMap& texts);
    // CANCEL: closes, or ends a running save after its current track.
    Q_INVOKABLE void cancel();
    // Loads a picture file (BROWSE and drops end here).
    void loadFile(const QString& path);

signals:
    void pathsChanged();
    void artworkChanged();
    void fetchingChanged();
    void savingChanged();
    void progressChanged();
    // The dialog's work is over: it closes.
    void closeRequested();

private:
    LibraryService* _libraryService() const;
    AudioService* _audioService() const;
    void _compareCovers();
    void _setPicture(QByteArray bytes);
    void _setFetching(bool fetching);
    void _setSaving(bool saving);
    static void _toast(const QString& text);

    static QCoro::Task<> _browse(QPointer<EditMetadataController> self, FilePicker picker);
    static QCoro::Task<> _fetch(QPointer<EditMetadataController> self, quint64 run, Fetcher fetcher,
                                std::optional<QString> album, std::optional<QString> artist,
                                std::optional<QString> title);
    static QCoro::Task<> _save(QPointer<EditMetadataController> self, QPointer<LibraryService> library,
                               QPointer<AudioService> audio, QStringList paths, TracksCompanion changes,
                               std::optional<QString> reloadPath);

    QPointer<LibraryService> _library;
    QPointer<AudioService> _audio;
    Fetcher _fetcher;
    FilePicker _picker;
    QPointer<ArtworkFetchService> _fetchService;
    QStringList _paths;
    QList<Track> _tracks;
    QList<Field> _fields;
    int _unwritable = 0;
    std::optional<QByteArray> _artwork;
    bool _artworkChanged = false;
    bool _artworkMixed = false;
    QString _storedCoverUrl;
    QString _pendingUrl;
    bool _fetching = false;
    bool _saving = false;
    quint64 _fetchRuns = 0;
};
