/*
 * Backs the edit-metadata dialog for one or more library tracks. setPaths loads the tracks, builds
 * one field per tag (marked mixed when the tracks disagree) and compares their stored covers. A
 * new cover can come from a file, a drop or an online lookup; each passes isPicture and then
 * _setPicture, which keeps the raw bytes and a cropped preview. save turns the edited texts into a
 * TracksCompanion holding only the changed fields. It then either hands that straight to the
 * library or runs _save, which waits for any other edit, stops and later reloads an edited file
 * that is playing, and shows progress. Coroutines reach the controller through a QPointer, and
 * lookup results are matched by a run counter.
 */
#include "modules/main/library/dialogs/edit_metadata_controller.h"

#include "library/artwork_fetch_service.h"
#include "library/library_service.h"
#include "platform/widget_import_dialogs.h"
#include "playback/audio_service.h"
#include "state/enums.h"
#include "state/toast_service.h"
#include "tags/metadata_writer_service.h"
#include "utils/async.h"
#include "utils/service_registry.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSet>

#include <qcoro/qcorosignal.h>

#include <limits>

namespace {

// Edge length in pixels of the square preview that _setPicture builds.
const int pictureSide = 140;

// Absent values show as empty text, so the form cannot tell absent from empty; rawValue keeps the
// two apart.
QString textOf(const std::optional<QString>& v) { return v.value_or(QString()); }
QString textOf(const std::optional<int>& v) { return v ? QString::number(*v) : QString(); }

struct FieldRule {
    const char* key;
    const char* label;
    std::function<QString(const Track&)> value;
};

// The order of this list is the order of the dialog's fields, because buildFields walks it.
const QList<FieldRule>& fieldRules() {
    static const QList<FieldRule> rules{
        {"title", "Title", [](const Track& t) { return textOf(t.title); }},
        {"artist", "Artist", [](const Track& t) { return textOf(t.artist); }},
        {"album", "Album", [](const Track& t) { return textOf(t.album); }},
        {"genre", "Genre", [](const Track& t) { return textOf(t.genre); }},
        {"year", "Year", [](const Track& t) { return textOf(t.year); }},
        {"trackNumber", "Track #", [](const Track& t) { return textOf(t.trackNumber); }},
        {"discNumber", "Disc #", [](const Track& t) { return textOf(t.discNumber); }},
        {"composer", "Composer", [](const Track& t) { return textOf(t.composer); }},
        {"comment", "Comment", [](const Track& t) { return textOf(t.comment); }},
    };
    return rules;
}

// A value's identity for the mixed test: absent differs from the empty text.
std::optional<QString> rawValue(const Track& t, const QString& key) {
    if (key == "title") return t.title;
    if (key == "artist") return t.artist;
    if (key == "album") return t.album;
    if (key == "genre") return t.genre;
    if (key == "composer") return t.composer;
    if (key == "comment") return t.comment;
    // Any key not matched above is read as discNumber.
    const std::optional<int> n = key == "year" ? t.year : key == "trackNumber" ? t.trackNumber : t.discNumber;
    return n ? std::optional<QString>(QString::number(*n)) : std::nullopt;
}

// The platform's single-file dialog for the picture types.
QCoro::Task<std::optional<QString>> pickPicture() {
    WidgetImportDialogs dialogs;
    QStringList extensions;
    extensions << QStringLiteral("jpg") << QStringLiteral("jpeg") << QStringLiteral("png");
    co_return co_await dialogs.pickFile(std::move(extensions));
}

} // namespace

EditMetadataController::EditMetadataController(QObject* parent) : QObject(parent) {}

EditMetadataController::~EditMetadataController() {
    // A lookup still in flight ends as not found; its answer reaches no one.
    if (_fetchService)
        _fetchService->cancel();
}

void EditMetadataController::setLibrary(LibraryService* library) { _library = library; }

void EditMetadataController::setAudio(AudioService* audio) { _audio = audio; }

LibraryService* EditMetadataController::_libraryService() const {
    return _library ? _library.data() : ServiceRegistry::get<LibraryService>();
}

AudioService* EditMetadataController::_audioService() const {
    return _audio ? _audio.data() : ServiceRegistry::get<AudioService>();
}

void EditMetadataController::_toast(const QString& text) { ToastService::instance()->show(text); }

QList<EditMetadataController::Field> EditMetadataController::buildFields(const QList<Track>& tracks) {
    QList<Field> out;
    if (tracks.isEmpty())
        return out;
    for (const FieldRule& rule : fieldRules()) {
        const QString key = QString::fromLatin1(rule.key);
        // Title is left out when several tracks are edited, so one save cannot give them all the
        // same title.
        if (key == "title" && tracks.size() > 1)
            continue;
        QSet<QString> seen;
        bool sawAbsent = false;
        for (const Track& t : tracks) {
            const auto v = rawValue(t, key);
            if (v)
                seen.insert(*v);
            else
                sawAbsent = true;
        }
        // Absent counts as one more distinct value. For example, {"Rock", absent} gives 1 + 1 = 2
        // and is mixed, while {"Rock", "Rock"} gives 1 and is not.
        const bool mixed = seen.size() + (sawAbsent ? 1 : 0) >= 2;
        // A mixed field starts empty; otherwise the first track's text is shown, and it equals
        // every track's text.
        out.append(Field{key, QString::fromLatin1(rule.label), mixed ? QString() : rule.value(tracks.first()), mixed});
    }
    return out;
}

// An empty outer optional means the text could not be parsed; an empty inner optional means the
// field was cleared. For example, "" gives cleared, "-0x1F" gives -31, and "12a" or "+" gives
// nullopt.
std::optional<std::optional<int>> EditMetadataController::parseNumber(const QString& trimmed) {
    if (trimmed.isEmpty())
        return std::optional<int>();
    QString digits = trimmed;
    bool negative = false;
    if (digits.startsWith('+') || digits.startsWith('-')) {
        negative = digits.startsWith('-');
        digits = digits.mid(1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        // Only ASCII digits pass in base 10, so digits of other scripts that QChar::isDigit
        // accepts are refused.
        const bool ok = base == 10 ? c.isDigit() && c.unicode() < 128 : QStringLiteral("0123456789abcdefABCDEF").contains(c);
        if (!ok)
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong magnitude = digits.toLongLong(&ok, base);
    // Fails when the digits overflow a 64-bit value, for example on a very long run of digits.
    if (!ok)
        return std::nullopt;
    const qlonglong value = negative ? -magnitude : magnitude;
    // The range is checked after the sign is applied, so -2147483648 is accepted even though its
    // magnitude exceeds int's maximum.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return std::optional<int>(int(value));
}

// Only fields whose text differs from the initial text are set; nullopt means some number field
// failed to parse.
std::optional<TracksCompanion> EditMetadataController::changesOf(const QList<Field>& fields, const QVariantMap& texts) {
    TracksCompanion changes;
    for (const Field& f : fields) {
        // A key missing from texts falls back to its initial text and so counts as unchanged.
        const QString text = texts.value(f.key, f.initial).toString().trimmed();
        // Both sides are trimmed, so spaces added around a value are no change. A mixed field
        // starts empty, so leaving it empty keeps each track's own value.
        if (text == f.initial.trimmed())
            continue;
        if (f.key == "year" || f.key == "trackNumber" || f.key == "discNumber") {
            const auto number = parseNumber(text);
            // One bad number rejects the whole save, which then shows numberToast, not just that
            // field.
            if (!number)
                return std::nullopt;
            auto& slot = f.key == "year" ? changes.year : f.key == "trackNumber" ? changes.trackNumber : changes.discNumber;
            slot = Value<std::optional<int>>::of(*number);
            continue;
        }
        // Text the user emptied clears the tag, stored as absent.
        const auto value = Value<std::optional<QString>>::of(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        if (f.key == "title") changes.title = value;
        else if (f.key == "artist") changes.artist = value;
        else if (f.key == "album") changes.album = value;
        else if (f.key == "genre") changes.genre = value;
        else if (f.key == "composer") changes.composer = value;
        else if (f.key == "comment") changes.comment = value;
    }
    return changes;
}

bool EditMetadataController::isPicture(const QByteArray& bytes) {
    // The size is checked before decoding, so an oversized buffer is never decoded.
    if (bytes.isEmpty() || bytes.size() > maxPictureBytes)
        return false;
    return !QImage::fromData(bytes).isNull();
}

void EditMetadataController::setPaths(const QStringList& paths) {
    // The same list triggers no reload and no signals.
    if (paths == _paths)
        return;
    _paths = paths;
    _tracks.clear();
    LibraryService* library = _libraryService();
    // Paths the library does not know are skipped, so _tracks can be shorter than _paths.
    for (const QString& path : paths)
        if (auto track = library->trackForPath(path))
            _tracks.append(*track);
    _fields = buildFields(_tracks);
    _unwritable = 0;
    // Counts the tracks whose files MetadataWriterService cannot write.
    for (const Track& t : _tracks)
        _unwritable += MetadataWriterService::canWriteFile(t.path) ? 0 : 1;
    _compareCovers();
    emit pathsChanged();
    emit artworkChanged();
}

// The common cover, compared without the cover cache: the in-memory flags
// first, then the stored bytes row by row against the first, holding two.
void EditMetadataController::_compareCovers() {
    _artwork.reset();
    _artworkMixed = false;
    _storedCoverUrl.clear();
    if (_tracks.isEmpty())
        return;
    const bool firstHas = _tracks.first().hasArtwork;
    // When the flags differ, the cover is mixed without reading any bytes.
    for (const Track& t : _tracks)
        if (t.hasArtwork != firstHas) {
            _artworkMixed = true;
            return;
        }
    // When no track has a cover, the cover is not mixed and nothing is shown.
    if (!firstHas)
        return;
    LibraryService* library = _libraryService();
    AppDatabase* db = library->database();
    // A missing stored row reads as empty bytes, so it equals only another missing row.
    const QByteArray first = db->getArtwork(_tracks.first().path).value_or(QByteArray());
    for (qsizetype i = 1; i < _tracks.size(); ++i) {
        const QByteArray other = db->getArtwork(_tracks[i].path).value_or(QByteArray());
        if (other != first) {
            _artworkMixed = true;
            return;
        }
    }
    // When all covers are equal, the first one becomes the starting bytes, and its library URL is
    // shown until a new picture is chosen.
    _artwork = first;
    _storedCoverUrl = library->artworkUrl(_tracks.first().path);
}

QVariantList EditMetadataController::fields() const {
    QVariantList out;
    for (const Field& f : _fields)
        out.append(QVariantMap{{"key", f.key}, {"label", f.label}, {"initial", f.initial}, {"mixed", f.mixed}});
    return out;
}

QString EditMetadataController::artworkUrl() const { return _artworkChanged ? _pendingUrl : _storedCoverUrl; }

int EditMetadataController::progressDone() const {
    // Progress reads 0 of 0 whenever this dialog is not saving, even if another edit is running.
    const auto p = _saving ? _libraryService()->editProgress() : std::nullopt;
    return p ? p->done : 0;
}

int EditMetadataController::progressTotal() const {
    const auto p = _saving ? _libraryService()->editProgress() : std::nullopt;
    return p ? p->total : 0;
}

// The pending picture as the box shows it: cropped to cover 140 px, as a
// data URL, so no image cache keeps an older choice.
void EditMetadataController::_setPicture(QByteArray bytes) {
    QImage image = QImage::fromData(bytes);
    // The picture is scaled so its shorter side becomes 140 and the longer one overflows. For
    // example, 280x200 becomes 196x140, and the copy then starts at x = 28 with width 140.
    image = image.scaled(pictureSide, pictureSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    image = image.copy((image.width() - pictureSide) / 2, (image.height() - pictureSide) / 2, pictureSide, pictureSide);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    _pendingUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // The original bytes, not the preview, are what save writes.
    _artwork = std::move(bytes);
    _artworkChanged = true;
    // A chosen picture ends any mixed state, because saving applies it to every track.
    _artworkMixed = false;
    emit artworkChanged();
}

void EditMetadataController::loadFile(const QString& path) {
    QFile file(path);
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxPictureBytes) {
        _toast(unreadableToast);
        return;
    }
    const QByteArray bytes = file.readAll();
    if (!isPicture(bytes)) {
        _toast(unreadableToast);
        return;
    }
    _setPicture(bytes);
}

void EditMetadataController::drop(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        // URLs that are not local keep their full text; only the ending is checked here.
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        const QString lower = path.toLower();
        // Only the first URL with a picture ending is loaded and the rest are ignored; the ending
        // alone decides here, and loadFile checks the content.
        if (lower.endsWith(".jpg") || lower.endsWith(".jpeg") || lower.endsWith(".png")) {
            loadFile(path);
            return;
        }
    }
    _toast(dropToast);
}

void EditMetadataController::browse() {
    FilePicker picker = _picker;
    // An injected picker is used when set; otherwise the platform dialog opens.
    if (!picker)
        picker = pickPicture;
    fireAndForget(_browse(this, picker), QStringLiteral("browse artwork"));
}

QCoro::Task<> EditMetadataController::_browse(QPointer<EditMetadataController> self, FilePicker picker) {
    const std::optional<QString> path = co_await picker();
    // A cancelled pick, or a controller destroyed while the dialog was open, does nothing.
    if (!self || !path)
        co_return;
    self->loadFile(*path);
}

void EditMetadataController::_setFetching(bool fetching) {
    if (_fetching == fetching)
        return;
    _fetching = fetching;
    emit fetchingChanged();
}

// Also emits progressChanged, since progressDone and progressTotal read 0 whenever the dialog is
// not saving.
void EditMetadataController::_setSaving(bool saving) {
    if (_saving == saving)
        return;
    _saving = saving;
    emit savingChanged();
    emit progressChanged();
}

void EditMetadataController::fetch(const QString& album, const QString& artist, const QString& title) {
    // Further requests are ignored while a lookup runs.
    if (_fetching)
        return;
    Fetcher fetcher = _fetcher;
    if (!fetcher) {
        // The service is made once, parented to this controller, and reused for later lookups; the
        // destructor cancels it.
        if (!_fetchService)
            _fetchService = new ArtworkFetchService(nullptr, this);
        QPointer<ArtworkFetchService> service = _fetchService;
        // The lambda holds a QPointer to the service, so a service destroyed mid-lookup yields not
        // found.
        fetcher = [service](std::optional<QString> al, std::optional<QString> ar,
                            std::optional<QString> ti) -> QCoro::Task<std::optional<QByteArray>> {
            if (!service)
                co_return std::nullopt;
            co_return co_await service->fetch(std::move(al), std::move(ar), std::move(ti));
        };
    }
    _setFetching(true);
    // With several tracks no title is sent.
    const std::optional<QString> titleText = _tracks.size() > 1 ? std::nullopt : std::optional<QString>(title);
    // The counter is bumped for each lookup, and _fetch acts on a result only while the counter
    // still matches.
    fireAndForget(_fetch(this, ++_fetchRuns, fetcher, album, artist, titleText), QStringLiteral("fetch artwork"));
}

QCoro::Task<> EditMetadataController::_fetch(QPointer<EditMetadataController> self, quint64 run, Fetcher fetcher,
                                             std::optional<QString> album, std::optional<QString> artist,
                                             std::optional<QString> title) {
    std::optional<QByteArray> picture;
    // Worked out before the lookup, to pick which toast explains a miss.
    const bool hasArtist = artist && !artist->trimmed().isEmpty();
    try {
        picture = co_await fetcher(album, artist, title);
    } catch (const std::exception&) {
    }
    if (!self || self->_fetchRuns != run)
        co_return;
    self->_setFetching(false);
    // Fetched bytes pass the same check as a file: bytes that are empty, over maxPictureBytes or
    // undecodable count as not found.
    if (picture && isPicture(*picture)) {
        self->_setPicture(*picture);
        co_return;
    }
    _toast(hasArtist ? notFoundToast : noArtistToast);
}

void EditMetadataController::cancel() {
    // While saving, cancel stops the library's edit and leaves the dialog open; _save closes it
    // when the run ends.
    if (_saving) {
        _libraryService()->cancelEditMetadata();
        return;
    }
    emit closeRequested();
}

void EditMetadataController::save(const QVariantMap& texts) {
    if (_saving || _tracks.isEmpty())
        return;
    std::optional<TracksCompanion> changes = changesOf(_fields, texts);
    if (!changes) {
        _toast(numberToast);
        return;
    }
    // A picture chosen by file, drop or lookup is added; _artwork holds its original bytes.
    if (_artworkChanged)
        changes->artwork = Value<std::optional<QByteArray>>::of(_artwork);
    const TracksCompanion none;
    // Each field is compared with a default TracksCompanion, and equality throughout means the
    // user changed nothing.
    const bool nothing = changes->title == none.title && changes->artist == none.artist &&
                         changes->album == none.album && changes->genre == none.genre && changes->year == none.year &&
                         changes->trackNumber == none.trackNumber && changes->discNumber == none.discNumber &&
                         changes->composer == none.composer && changes->comment == none.comment &&
                         !changes->artwork.present;
    if (nothing) {
        // The edit would change nothing: no run, no toast, playback untouched.
        emit closeRequested();
        return;
    }
    QStringList paths;
    for (const Track& t : _tracks)
        paths << t.path;
    LibraryService* library = _libraryService();
    AudioService* audio = _audioService();
    std::optional<QString> reloadPath;
    const auto current = audio ? audio->currentPath() : std::nullopt;
    const bool loaded = audio && (audio->state() == Sonavell::AudioPlayerState::playing ||
                                  audio->state() == Sonavell::AudioPlayerState::paused);
    // The current file is reloaded only when it is playing or paused, is among the edited paths
    // and can be written.
    if (current && loaded && paths.contains(*current) && MetadataWriterService::canWriteFile(*current))
        reloadPath = current;
    // Fast path: one track, nothing to reload and no other edit running. The dialog closes before
    // the edit starts and shows no progress.
    if (!reloadPath && paths.size() == 1 && !library->editProgress()) {
        emit closeRequested();
        fireAndForget(library->editMetadata(paths, *changes), QStringLiteral("editMetadata"));
        return;
    }
    _setSaving(true);
    // UniqueConnection keeps repeated saves from stacking duplicate connections.
    connect(library, &LibraryService::editProgressChanged, this, &EditMetadataController::progressChanged,
            Qt::UniqueConnection);
    fireAndForget(_save(this, library, audio, paths, *changes, reloadPath), QStringLiteral("save metadata"));
}

QCoro::Task<> EditMetadataController::_save(QPointer<EditMetadataController> self, QPointer<LibraryService> library,
                                            QPointer<AudioService> audio, QStringList paths, TracksCompanion changes,
                                            std::optional<QString> reloadPath) {
    // Another tag edit holds the writer: wait for it instead of dropping ours.
    while (library && library->editProgress())
        co_await qCoro(library.data(), &LibraryService::editProgressChanged);
    qint64 positionUs = 0;
    bool wasPlaying = false;
    if (reloadPath && audio) {
        // Position and play state are taken before the stop, so the reload can resume where
        // playback was.
        positionUs = audio->position();
        wasPlaying = audio->state() == Sonavell::AudioPlayerState::playing;
        audio->beginEditReload();
    }
    std::exception_ptr error;
    try {
        if (reloadPath && audio)
            co_await audio->stop();
        if (library)
            co_await library->editMetadata(paths, changes);
    } catch (...) {
        // The exception is kept rather than thrown, so the restore and the close below still
        // happen; it is rethrown at the end.
        error = std::current_exception();
    }
    // The restore runs also after a failed edit, unless another track was
    // started meanwhile.
    if (reloadPath && audio) {
        // If another track is loaded or playback was started again, the reload is skipped.
        const bool untouched = !audio->currentPath() || audio->currentPath() == reloadPath;
        const bool idle = audio->state() == Sonavell::AudioPlayerState::idle ||
                          audio->state() == Sonavell::AudioPlayerState::stopped;
        if (untouched && idle) {
            // A failed reload is swallowed so that endEditReload still runs.
            try {
                co_await audio->reloadAfterEdit(*reloadPath, positionUs, wasPlaying);
            } catch (const std::exception&) {
            }
        }
        if (audio)
            audio->endEditReload();
    }
    // The dialog closes after success, failure or cancel alike.
    if (self) {
        self->_setSaving(false);
        emit self->closeRequested();
    }
    if (error)
        std::rethrow_exception(error);
}
