/*
 * Keeps the app's accent in step with the playing track's cover while the dynamic accent is on.
 * The three listeners compare the current path, the cover key and the dynamic switch with what
 * they last saw, and they start a refresh only on a real change. A refresh reads the cover bytes,
 * reduces them to a preset on a QtConcurrent worker, and applies the result only if no newer
 * refresh began in the meantime. The reduction scales the image, extracts a palette, picks the
 * strongest bright, saturated swatch and maps it to the nearest non-white preset by a weighted HSV
 * distance; when nothing fits, the result is white. While the audio engine's edit-reload flag is
 * set nothing refreshes, and the first audio notification after the flag clears refreshes even if
 * the path is unchanged.
 */
#include "desktop/dynamic_accent_service.h"

#include "utils/async.h"
#include "playback/audio_service.h"
#include "library/library_service.h"
#include "state/app_state.h"
#include "utils/palette_extractor.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorosignal.h>

#include <array>
#include <cmath>
#include <cstring>

using Sonavell::AccentColors;

namespace {

struct PresetHsv {
    AccentColors value;
    double h, s, v;
};

// Every preset but white, in declaration order.
const std::vector<PresetHsv>& presetHsv() {
    // Built once, on first use. getHsvF gives -1 as the hue of an achromatic colour; it is clamped
    // to 0 and scaled to degrees so it compares directly with the hue in closestAccent.
    static const std::vector<PresetHsv> table = [] {
        std::vector<PresetHsv> out;
        for (const auto& p : Sonavell::Enums::accentPresets) {
            if (p.value == AccentColors::white)
                continue;
            float h, s, v;
            QColor::fromRgba(p.color).getHsvF(&h, &s, &v);
            out.push_back({p.value, std::max(0.0f, h) * 360.0, s, v});
        }
        return out;
    }();
    return table;
}

// Covers are scaled to this width before palette extraction, and the height follows the aspect
// ratio.
constexpr int reducedWidth = 100;

// The library's piecewise read, so a new cover never stalls the UI thread.
QCoro::Task<QByteArray> readCover(QPointer<LibraryService> library, QString path) {
    // A library that is gone by now yields empty bytes, which refresh treats as no cover and ends
    // at white.
    if (!library)
        co_return QByteArray();
    co_return co_await library->readArtwork(path);
}

} // namespace

// _lastDynamic starts from the current switch, so onAppStateChanged reacts only to later flips of
// it.
DynamicAccentService::DynamicAccentService(AppState* appState, Sources sources, QObject* parent)
    : QObject(parent), _appState(appState), _sources(std::move(sources)),
      _lastDynamic(appState && appState->dynamicAccent()) {
    if (_appState)
        _appStateConnection =
            connect(_appState, &AppState::changed, this, &DynamicAccentService::onAppStateChanged);
}

DynamicAccentService::~DynamicAccentService() {
    // Only disconnects the listeners; a refresh still suspended stops at its QPointer check when
    // this object is gone.
    dispose();
}

DynamicAccentService* DynamicAccentService::create(AppState* appState, AudioService* audio, LibraryService* library,
                                                   QObject* parent) {
    // Starts with empty sources; the attach calls fill them in.
    auto* service = new DynamicAccentService(appState, Sources{}, parent);
    service->attachAudio(audio);
    service->attachLibrary(library);
    return service;
}

void DynamicAccentService::attachAudio(AudioService* audio) {
    // Attaching again replaces the earlier connection, so only one engine is followed at a time.
    disconnect(_audioConnection);
    if (!audio)
        return;
    // The lambdas hold a QPointer, so after the engine is destroyed they answer an empty path and
    // no freeze.
    QPointer<AudioService> engine(audio);
    _sources.currentPath = [engine] { return engine ? engine->currentPathText() : QString(); };
    _sources.editReload = [engine] { return engine && engine->editReload(); };
    _audioConnection = connect(audio, &AudioService::changed, this, &DynamicAccentService::onAudioChanged);
}

void DynamicAccentService::attachLibrary(LibraryService* library) {
    disconnect(_libraryConnection);
    if (!library)
        return;
    QPointer<LibraryService> lib(library);
    // Gives a key only for tracks the library knows and marks as having artwork; the revision
    // makes a rewritten cover count as a change even when the path is the same.
    _sources.artwork = [lib](const QString& path) -> std::optional<ArtworkKey> {
        if (!lib)
            return std::nullopt;
        const std::optional<Track> track = lib->trackForPath(path);
        if (!track || !track->hasArtwork)
            return std::nullopt;
        return ArtworkKey{path, track->artworkRevision};
    };
    _sources.artworkBytes = [lib](const QString& path) { return readCover(lib, path); };
    _libraryConnection =
        connect(library, &LibraryService::changed, this, &DynamicAccentService::onLibraryChanged);
}

void DynamicAccentService::dispose() {
    // Set first; every listener and both checks in refresh test it, so nothing is applied after
    // this call.
    _disposed = true;
    disconnect(_appStateConnection);
    disconnect(_libraryConnection);
    disconnect(_audioConnection);
}

std::optional<DynamicAccentService::ArtworkKey> DynamicAccentService::_currentArtwork() const {
    const QString path = _sources.currentPath ? _sources.currentPath() : QString();
    if (path.isEmpty() || !_sources.artwork)
        return std::nullopt;
    return _sources.artwork(path);
}

void DynamicAccentService::onAudioChanged() {
    if (_disposed)
        return;
    // During the freeze the change is only noted; _reloadPending makes the next notification
    // outside the freeze refresh even with the same path.
    if (_sources.editReload && _sources.editReload()) {
        _reloadPending = true;
        return;
    }
    const QString path = _sources.currentPath ? _sources.currentPath() : QString();
    const std::optional<QString> current = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    // Same path and no pending reload: nothing to do.
    if (!_reloadPending && current == _lastPath)
        return;
    _reloadPending = false;
    _lastPath = current;
    // Recorded here so onLibraryChanged compares against the cover of the track just switched to
    // and does not start a second refresh for it.
    _lastArtwork = _currentArtwork();
    fireAndForget(refresh(), QStringLiteral("DynamicAccentService.refresh"));
}

void DynamicAccentService::onAppStateChanged() {
    if (_disposed || !_appState)
        return;
    const bool dynamic = _appState->dynamicAccent();
    if (dynamic == _lastDynamic)
        return;
    _lastDynamic = dynamic;
    // Only switching on refreshes; switching off starts nothing, and a refresh already running
    // drops its result because applies rechecks the switch.
    if (dynamic)
        fireAndForget(refresh(), QStringLiteral("DynamicAccentService.refresh"));
}

void DynamicAccentService::onLibraryChanged() {
    if (_disposed)
        return;
    // Ignored during the freeze; _lastArtwork keeps its old key, so the change is still seen on a
    // later library notification.
    if (_sources.editReload && _sources.editReload())
        return;
    const std::optional<ArtworkKey> current = _currentArtwork();
    // Compares path and revision; two absent keys are equal, so a track that still has no cover
    // does nothing.
    if (current == _lastArtwork)
        return;
    _lastArtwork = current;
    fireAndForget(refresh(), QStringLiteral("DynamicAccentService.refresh"));
}

QCoro::Task<> DynamicAccentService::refresh() {
    if (_disposed || !_appState || !_appState->dynamicAccent() ||
        (_sources.editReload && _sources.editReload()))
        co_return;
    // Each refresh takes a number, and only the one still equal to _generation at the end may
    // apply; if refresh 4 finishes after refresh 5 began, 4 is dropped.
    const int g = ++_generation;
    std::optional<AccentColors> result;
    const std::optional<ArtworkKey> art = _currentArtwork();
    // The service may be destroyed while this is suspended; self then turns null and the coroutine
    // stops without touching members.
    QPointer<DynamicAccentService> self(this);
    QByteArray bytes;
    if (art && _sources.artworkBytes) {
        bytes = co_await _sources.artworkBytes(art->path);
        if (!self)
            co_return;
    }
    // No cover, no byte source, or an empty read all skip the worker and lead to white.
    if (!bytes.isEmpty()) {
        // The answer always comes on a later turn of the event loop, through
        // the watcher, even when the job is done before it is awaited: a
        // plain co_await on a finished future does not suspend, and the
        // refresh would apply inside the call that started it, before a
        // switch made in the same turn could supersede it.
        QFutureWatcher<std::optional<AccentColors>> watcher;
        QFuture<std::optional<AccentColors>> future = QtConcurrent::run(&computeArtworkAccent, bytes);
        watcher.setFuture(future);
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
        if (!self)
            co_return;
        // result() rethrows an exception from the worker; it is treated as no colour.
        try {
            result = future.result();
        } catch (...) {
            result.reset();
        }
    }
    // Checked again after the waits: dispose, a newer refresh or the switch turned off in the
    // meantime drop this result, and refreshFinished still reports it with applied false.
    const bool applies = !_disposed && g == _generation && _appState && _appState->dynamicAccent();
    if (applies)
        _appState->applyDynamicAccent(result.value_or(AccentColors::white));
    emit refreshFinished(g, applies);
}

std::optional<AccentColors> DynamicAccentService::computeArtworkAccent(const QByteArray& bytes) {
    QImage image = QImage::fromData(bytes);
    // Anything QImage cannot decode, or an empty image, gives no result.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    // Keeps the aspect ratio at 100 px wide: 600x300 gives 50, while a 1000x1 strip gives 0.1,
    // which rounds to 0 and is raised to 1.
    const int height = std::max(1, int(std::lround(double(image.height()) * reducedWidth / image.width())));
    image = image.scaled(reducedWidth, height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .convertToFormat(QImage::Format_RGBA8888);
    // Rows may be padded; hand the extractor tightly packed pixels.
    std::vector<std::uint8_t> pixels(size_t(image.width()) * size_t(image.height()) * 4);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels.data() + size_t(y) * size_t(image.width()) * 4, image.constScanLine(y),
                    size_t(image.width()) * 4);
    const PaletteExtractor::Palette palette =
        PaletteExtractor::extract(pixels.data(), image.width(), image.height());

    // The order matters only for ties, since a later candidate must score strictly higher to
    // replace an earlier one.
    const std::array<const std::optional<PaletteExtractor::Swatch>*, 7> candidates{
        &palette.vibrant,     &palette.lightVibrant, &palette.muted,   &palette.lightMuted,
        &palette.darkVibrant, &palette.darkMuted,    &palette.dominant};
    std::optional<QColor> best;
    double bestScore = 0;
    for (const auto* candidate : candidates) {
        if (!candidate->has_value())
            continue;
        const PaletteExtractor::Swatch& sw = **candidate;
        const QColor c(sw.r, sw.g, sw.b);
        const double s = c.hsvSaturationF(), v = c.valueF();
        // Dark or greyish swatches are not candidates: value under 0.3 or saturation under 0.15.
        if (v < 0.3 || s < 0.15)
            continue;
        // Weighs how many pixels a swatch covers by its saturation and brightness; population 200,
        // s 0.5 and v 0.8 score 80.
        const double score = double(sw.population) * s * v;
        if (score > bestScore) {
            bestScore = score;
            best = c;
        }
    }
    if (best)
        return closestAccent(*best);
    // When every swatch was too dark or grey, the dominant one is still mapped, and
    // closestAccent's own thresholds decide whether it becomes white.
    if (palette.dominant)
        return closestAccent(QColor(palette.dominant->r, palette.dominant->g, palette.dominant->b));
    return std::nullopt;
}

AccentColors DynamicAccentService::closestAccent(const QColor& colour) {
    float h, s, v;
    colour.toHsv().getHsvF(&h, &s, &v);
    // Near-grey or near-black colours get white, which presetHsv leaves out of the search.
    if (s < 0.15 || v < 0.12)
        return AccentColors::white;
    const double hue = std::max(0.0f, h) * 360.0;
    AccentColors best = AccentColors::white;
    double bestDistance = 0;
    bool first = true;
    for (const PresetHsv& p : presetHsv()) {
        // The hue distance wraps around the circle, so 350 and 10 degrees are 20 apart, not 340.
        double dh = std::fabs(hue - p.h);
        if (dh > 180)
            dh = 360 - dh;
        // Hue weighs most, with a half-turn counting 3; saturation counts as is and value at half.
        // For example, dh 30, ds 0.1 and dv 0.2 give 0.5 + 0.1 + 0.1 = 0.7.
        const double distance = dh / 180 * 3 + std::fabs(s - p.s) + std::fabs(v - p.v) * 0.5;
        // The first preset always becomes the starting best; on ties the earlier preset in
        // declaration order wins.
        if (first || distance < bestDistance) {
            best = p.value;
            bestDistance = distance;
            first = false;
        }
    }
    return best;
}
