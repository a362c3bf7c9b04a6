/*
 * Implements the shared interface state. Each operation updates fields, writes the ones kept
 * across runs to a settings store that is created on first use, and reports changes through
 * _notify, which turns a bitmask of Field flags into the matching signals plus changed(). Accent
 * changes animate: _animateAccentTo starts a 16 ms timer whose ticks call _onAccentFrame, which
 * blends colours with accentFrame until 350 ms have passed and then drops the timer. Full-screen
 * video and the mini player hide panels on entry, record their earlier visibility, and put it back
 * on exit. They drive the window only when a WindowControl has been given.
 */
#include "state/app_state.h"

#include "platform/window_control.h"
#include "state/persistence_service.h"
#include "utils/media_files.h"

#include <QEasingCurve>
#include <QVariantMap>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Sonavell;

namespace {
// easeOutCubic as the cubic Bezier (0.215, 0.61) (0.355, 1.0).
const QEasingCurve& accentEasing() {
    // Built once on first call. The Bezier segment ends at (1, 1), so progress 1 maps to exactly 1
    // and the last frame lands on the target colour.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

// Linear blend of one channel, rounded to nearest. For example a = 0, b = 255, t = 0.5 gives
// lround(127.5) = 128, while t = 0 returns a and t = 1 returns b exactly.
int lerpChannel(int a, int b, double t) { return int(std::lround(a + (b - a) * t)); }
} // namespace

QVariantList AppState::accentPresets() const {
    // Built on first call in the order of Enums::accentPresets, then the same list is returned
    // every time.
    static const QVariantList list = [] {
        QVariantList out;
        for (const Enums::AccentPreset& p : Enums::accentPresets)
            out << QVariantMap{{QStringLiteral("value"), int(p.value)},
                               {QStringLiteral("label"), Enums::accentLabel(p.value)},
                               {QStringLiteral("color"), Enums::accentColor(p.value)}};
        return out;
    }();
    return list;
}

QVariantList AppState::spectrumTypes() const {
    static const QVariantList list = [] {
        QVariantList out;
        // Every index below the label count is cast to a SpectrumType, so the enumeration's values
        // must run 0, 1, 2 and so on, in step with Enums::spectrumLabels.
        for (size_t i = 0; i < Enums::spectrumLabels.size(); ++i) {
            const auto type = SpectrumType(i);
            out << QVariantMap{{QStringLiteral("value"), int(type)},
                               {QStringLiteral("label"), Enums::spectrumLabel(type)}};
        }
        return out;
    }();
    return list;
}

AppState::AppState(QObject* parent) : QObject(parent), _isStreamUrl(&MediaFiles::isStreamUrl) {}

// Defined here, where PersistenceService and QTimer are complete types, so the unique_ptr members
// can delete them.
AppState::~AppState() = default;

// Replaces the store and destroys any store made before. The load methods take their store as an
// argument and do not use this one.
void AppState::setPersistence(std::unique_ptr<PersistenceService> persistence) { _persistence = std::move(persistence); }

// Creates the default store on the first save when none was set. A store made this way is
// discarded by a later setPersistence.
PersistenceService& AppState::_settings() {
    if (!_persistence)
        _persistence = std::make_unique<PersistenceService>();
    return *_persistence;
}

void AppState::_notify(quint32 fields) {
    // Signals in declaration order of the fields, then the generic one.
    if (fields & fAccentColor) emit accentColorChanged();
    if (fields & fDisplayedAccent) emit displayedAccentChanged();
    if (fields & fDynamicAccent) emit dynamicAccentChanged();
    if (fields & fQueueVisible) emit queueVisibleChanged();
    if (fields & fLibraryVisible) emit libraryVisibleChanged();
    if (fields & fLibraryExpanded) emit libraryExpandedChanged();
    if (fields & fPlaylistPanelVisible) emit playlistPanelVisibleChanged();
    if (fields & fSettingsOpen) emit settingsOpenChanged();
    if (fields & fWaveformVisible) emit waveformVisibleChanged();
    if (fields & fVideoFullscreen) emit videoFullscreenChanged();
    if (fields & fMiniPlayer) emit miniPlayerChanged();
    if (fields & fMiniPlayerWidth) emit miniPlayerWidthChanged();
    if (fields & fSettingsTab) emit settingsTabChanged();
    if (fields & fContentVisualizerMode) emit contentVisualizerModeChanged();
    if (fields & fContentSpectrumType) emit contentSpectrumTypeChanged();
    if (fields & fContentVuMeterMode) emit contentVuMeterModeChanged();
    if (fields & fContentAnalyzerDaw) emit contentAnalyzerDawChanged();
    if (fields & fContentVuMeterWide) emit contentVuMeterWideChanged();
    if (fields & fSelectedPlaylistId) emit selectedPlaylistIdChanged();
    if (fields & fSelectedPlaylistPaths) emit selectedPlaylistPathsChanged();
    if (fields & fSearchOpen) emit searchOpenChanged();
    if (fields & fLibrarySearchQuery) emit librarySearchQueryChanged();
    if (fields & fQueueSearchQuery) emit queueSearchQueryChanged();
    if (fields & fPendingFocusPath) emit pendingFocusPathChanged();
    if (fields & fLibraryListFocusNonce) emit libraryListFocusNonceChanged();
    if (fields & fLibrarySearchFocusNonce) emit librarySearchFocusNonceChanged();
    if (fields & fQueueBlurNonce) emit queueBlurNonceChanged();
    // changed() fires on every call, even when fields is 0.
    emit changed();
}

// An absent optional becomes an invalid QVariant, which QML reads as undefined.
QVariant AppState::selectedPlaylistIdVariant() const {
    return _selectedPlaylistId ? QVariant(*_selectedPlaylistId) : QVariant();
}
QVariant AppState::selectedPlaylistPathsVariant() const {
    return _selectedPlaylistPaths ? QVariant(*_selectedPlaylistPaths) : QVariant();
}
QVariant AppState::pendingFocusPathVariant() const {
    return _pendingFocusPath ? QVariant(*_pendingFocusPath) : QVariant();
}

// Uses exact comparison: any differing value notifies, and an equal one returns without even
// emitting changed().
void AppState::setMiniPlayerWidth(double width) {
    if (width == _miniPlayerWidth)
        return;
    _miniPlayerWidth = width;
    _notify(fMiniPlayerWidth);
}

// No signal is emitted here. initAccentColor jumps the displayed colour without a fade, and the
// other fields are plain assignments.
void AppState::loadAccentAndVisualizers(const PersistenceService& s) {
    const AccentColors accent = s.loadAccentColor();
    const SpectrumType analyzer = s.loadSpectrumType();
    initAccentColor(accent);
    _dynamicAccent = s.loadDynamicAccent();
    _spectrumType = analyzer;
    _contentVisualizerMode = s.loadContentVisualizerMode();
    _contentSpectrumType = s.loadContentSpectrumType();
    _contentVuMeterMode = s.loadContentVuMeter();
    _contentAnalyzerDaw = s.loadContentAnalyzerDaw();
    _contentVuMeterWide = s.loadContentVuMeterWide();
}

void AppState::loadPanels(const PersistenceService& s) {
    _queueVisible = s.loadQueueVisible();
    _queuePanelWidth = s.loadQueuePanelWidth();
    _libraryVisible = s.loadLibraryVisible();
    _libraryDockedHeight = s.loadLibraryDockedHeight();
    _playlistPanelVisible = s.loadPlaylistPanelVisible();
    _libraryPanelWidth = s.loadLibraryPanelWidth();
    _waveformVisible = s.loadWaveformVisible();
    _waveformHeight = s.loadWaveformHeight();
    _infoBarHeight = s.loadInfoBarHeight();
    // This is the only setter used while loading, so the mini-player width alone may notify, and
    // only if the stored width differs from the current one.
    setMiniPlayerWidth(s.loadMiniPlayerWidth());
}

// Both fields are written before _notify, so a listener of settingsOpenChanged, which fires first,
// already reads the new tab.
void AppState::openSettings(SettingsTab tab) {
    _settingsTab = tab;
    _settingsOpen = true;
    _notify(fSettingsTab | fSettingsOpen);
}

// Notifies even when settings were already closed.
void AppState::closeSettings() {
    _settingsOpen = false;
    _notify(fSettingsOpen);
}

void AppState::setSettingsTab(SettingsTab tab) {
    _settingsTab = tab;
    _notify(fSettingsTab);
}

// Each of the four panel toggles saves the new visibility and then notifies.
void AppState::toggleQueue() {
    _queueVisible = !_queueVisible;
    _settings().saveQueueVisible(_queueVisible);
    _notify(fQueueVisible);
}

void AppState::toggleLibrary() {
    _libraryVisible = !_libraryVisible;
    _settings().saveLibraryVisible(_libraryVisible);
    _notify(fLibraryVisible);
}

void AppState::togglePlaylistPanel() {
    _playlistPanelVisible = !_playlistPanelVisible;
    _settings().savePlaylistPanelVisible(_playlistPanelVisible);
    _notify(fPlaylistPanelVisible);
}

void AppState::toggleWaveform() {
    _waveformVisible = !_waveformVisible;
    _settings().saveWaveformVisible(_waveformVisible);
    _notify(fWaveformVisible);
}

// Not saved, so the expanded state starts at its default false on every run.
void AppState::toggleLibraryExpanded() {
    _libraryExpanded = !_libraryExpanded;
    _notify(fLibraryExpanded);
}

// No comparison is made: every call writes to the store, even with an unchanged width.
void AppState::setQueuePanelWidth(double w) {
    _queuePanelWidth = w;
    _settings().saveQueuePanelWidth(w);
}
void AppState::setLibraryPanelWidth(double w) {
    _libraryPanelWidth = w;
    _settings().saveLibraryPanelWidth(w);
}
void AppState::setLibraryDockedHeight(double h) {
    _libraryDockedHeight = h;
    _settings().saveLibraryDockedHeight(h);
}
void AppState::setInfoBarHeight(double h) {
    _infoBarHeight = h;
    _settings().saveInfoBarHeight(h);
}
void AppState::setWaveformHeight(double h) {
    _waveformHeight = h;
    _settings().saveWaveformHeight(h);
}
// The info-bar analyzer type is saved and not signalled, just like the sizes above.
void AppState::setSpectrumType(SpectrumType t) {
    _spectrumType = t;
    _settings().saveSpectrumType(t);
}

// The content visualizer setters notify first and save afterwards, the reverse of the panel
// toggles.
void AppState::setContentVisualizerMode(ContentVisualizerMode m) {
    _contentVisualizerMode = m;
    _notify(fContentVisualizerMode);
    _settings().saveContentVisualizerMode(m);
}
void AppState::setContentSpectrumType(SpectrumType t) {
    _contentSpectrumType = t;
    _notify(fContentSpectrumType);
    _settings().saveContentSpectrumType(t);
}
void AppState::setContentVuMeter(ContentVuMeterMode m) {
    _contentVuMeterMode = m;
    _notify(fContentVuMeterMode);
    _settings().saveContentVuMeter(m);
}
void AppState::setContentAnalyzerDaw(bool b) {
    _contentAnalyzerDaw = b;
    _notify(fContentAnalyzerDaw);
    _settings().saveContentAnalyzerDaw(b);
}
void AppState::setContentVuMeterWide(bool b) {
    _contentVuMeterWide = b;
    _notify(fContentVuMeterWide);
    _settings().saveContentVuMeterWide(b);
}

// Choosing a fixed accent ends dynamic mode: the flag is cleared and saved, and its signal goes
// out in the same _notify. Example: with dynamic mode on, picking a preset emits
// accentColorChanged, then dynamicAccentChanged, then one changed(); after that the fade starts
// and the preset is stored.
void AppState::setAccentColor(AccentColors accent) {
    _accentColor = accent;
    quint32 fields = fAccentColor;
    if (_dynamicAccent) {
        _dynamicAccent = false;
        fields |= fDynamicAccent;
        _settings().saveDynamicAccent(false);
    }
    _notify(fields);
    // Fades toward the preset's colour from whatever is shown now, including a colour from the
    // middle of an earlier fade.
    _animateAccentTo(Enums::accentColor(accent));
    _settings().saveAccentColor(accent);
}

// Only sets and stores the flag. The accent keeps its current value until applyDynamicAccent
// supplies one.
void AppState::setDynamicAccent() {
    _dynamicAccent = true;
    _notify(fDynamicAccent);
    _settings().saveDynamicAccent(true);
}

// Accent changes made here are animated but not saved, so the stored accent stays the last one
// chosen through setAccentColor. An unchanged accent returns at once with no signal.
void AppState::applyDynamicAccent(AccentColors accent) {
    if (accent == _accentColor)
        return;
    _accentColor = accent;
    _notify(fAccentColor);
    _animateAccentTo(Enums::accentColor(accent));
}

// Jumps straight to the colour with no fade and no signal. Any fade in progress is cancelled first
// so that its next tick cannot overwrite the new colour.
void AppState::initAccentColor(AccentColors accent) {
    _stopAccentTicker();
    _accentColor = accent;
    _displayedAccent = Enums::accentColor(accent);
}

// Progress is clamped to 0..1 before easing. Example: 175 ms gives t = 0.5. A time of 500 ms
// clamps to 1 and returns exactly to, and a negative time clamps to 0 and returns exactly from.
// Alpha is blended along with the colour channels.
QColor AppState::accentFrame(const QColor& from, const QColor& to, qint64 elapsedMs) {
    const double t = std::clamp(double(elapsedMs) / accentAnimationMs, 0.0, 1.0);
    const double e = accentEasing().valueForProgress(t);
    return QColor(lerpChannel(from.red(), to.red(), e), lerpChannel(from.green(), to.green(), e),
                  lerpChannel(from.blue(), to.blue(), e), lerpChannel(from.alpha(), to.alpha(), e));
}

void AppState::_stopAccentTicker() {
    // The ticker may be stopped from a listener of its own frame, so it is
    // never deleted while its timeout is being delivered.
    if (!_accentTicker)
        return;
    // release() gives up ownership before deleteLater, so the pointer is empty at once and
    // accentAnimating() turns false, while the timer object itself lives on until the event loop
    // deletes it.
    _accentTicker->stop();
    _accentTicker.release()->deleteLater();
}

// Any running fade is dropped first. The new fade starts from the colour shown at this moment, so
// an interrupted fade carries on from where it was.
void AppState::_animateAccentTo(const QColor& target) {
    _stopAccentTicker();
    // When the target is already shown, no timer is started and no displayedAccentChanged is sent.
    if (_displayedAccent == target)
        return;
    _accentFrom = _displayedAccent;
    _accentTo = target;
    _accentTicker = std::make_unique<QTimer>();
    // A 16 ms precise timer gives roughly 60 ticks a second. Each frame is placed by the elapsed
    // clock rather than by counting ticks, so late ticks do not slow the fade.
    _accentTicker->setTimerType(Qt::PreciseTimer);
    _accentTicker->setInterval(16);
    connect(_accentTicker.get(), &QTimer::timeout, this, &AppState::_onAccentFrame);
    _accentClock.start();
    _accentTicker->start();
}

// On the tick at or past 350 ms the clamp yields exactly the target. The timer is released before
// the signal, so listeners of that last frame already see accentAnimating() as false.
void AppState::_onAccentFrame() {
    const qint64 elapsed = _accentClock.elapsed();
    _displayedAccent = accentFrame(_accentFrom, _accentTo, elapsed);
    if (elapsed >= accentAnimationMs)
        _stopAccentTicker();
    _notify(fDisplayedAccent);
}

// Id and paths are replaced together, so passing only an id clears the paths.
void AppState::selectPlaylist(std::optional<int> id, std::optional<QStringList> paths) {
    _selectedPlaylistId = id;
    _selectedPlaylistPaths = std::move(paths);
    _notify(fSelectedPlaylistId | fSelectedPlaylistPaths);
}

// Invalid (undefined) and null values both become absent. Any other id goes through toInt, so a
// non-numeric value becomes 0.
void AppState::selectPlaylist(const QVariant& id, const QVariant& paths) {
    std::optional<int> i;
    if (id.isValid() && !id.isNull())
        i = id.toInt();
    std::optional<QStringList> p;
    if (paths.isValid() && !paths.isNull())
        p = paths.toStringList();
    selectPlaylist(i, std::move(p));
}

// Shows the library docked rather than expanded and clears the path list. It sets the playlist id
// to -3 when the path passes the stream test and clears the id otherwise. The path stays pending
// until consumeLibraryFocus runs.
void AppState::focusInLibrary(const QString& path) {
    _pendingFocusPath = path;
    _libraryVisible = true;
    _libraryExpanded = false;
    // An empty stream test counts every path as not a stream.
    const bool stream = _isStreamUrl && _isStreamUrl(path);
    _selectedPlaylistId = stream ? std::optional<int>(-3) : std::nullopt;
    _selectedPlaylistPaths.reset();
    _notify(fPendingFocusPath | fLibraryVisible | fLibraryExpanded | fSelectedPlaylistId | fSelectedPlaylistPaths);
}

// Clears the pending path without notifying.
void AppState::consumeLibraryFocus() { _pendingFocusPath.reset(); }

// The nonce only grows, so each request changes its value and fires its signal even when the same
// request is repeated.
void AppState::focusLibraryList() {
    ++_libraryListFocusNonce;
    _notify(fLibraryListFocusNonce);
}
void AppState::focusLibrarySearch() {
    ++_librarySearchFocusNonce;
    _notify(fLibrarySearchFocusNonce);
}
void AppState::blurQueue() {
    ++_queueBlurNonce;
    _notify(fQueueBlurNonce);
}

void AppState::setLibrarySearchQuery(const QString& q) {
    _librarySearchQuery = q;
    _notify(fLibrarySearchQuery);
}
void AppState::setQueueSearchQuery(const QString& q) {
    _queueSearchQuery = q;
    _notify(fQueueSearchQuery);
}

// Closing also drops the focus flag, which has no signal of its own.
void AppState::toggleSearch() {
    _searchOpen = !_searchOpen;
    if (!_searchOpen)
        _searchFocused = false;
    _notify(fSearchOpen);
}
void AppState::closeSearch() {
    _searchOpen = false;
    _searchFocused = false;
    _notify(fSearchOpen);
}

// Entering remembers the queue's visibility and hides the queue; leaving restores it. Nothing here
// is saved, so the stored queue setting is left untouched. The queue signal fires in both
// directions, even when its value did not change.
void AppState::toggleVideoFullscreen() {
    _videoFullscreen = !_videoFullscreen;
    if (_videoFullscreen) {
        _queueVisibleBeforeFullscreen = _queueVisible;
        _queueVisible = false;
    } else {
        _queueVisible = _queueVisibleBeforeFullscreen;
    }
    // Without a WindowControl only the state changes.
    if (_window)
        _window->setFullScreen(_videoFullscreen);
    _notify(fVideoFullscreen | fQueueVisible);
}

// Unlike the toggle, this does nothing when video is not full screen.
void AppState::exitVideoFullscreen() {
    if (!_videoFullscreen)
        return;
    _videoFullscreen = false;
    _queueVisible = _queueVisibleBeforeFullscreen;
    if (_window)
        _window->setFullScreen(false);
    _notify(fVideoFullscreen | fQueueVisible);
}

// Full screen is left first, so the queue visibility recorded below is the value from before full
// screen rather than the hidden one. That exit sends its own round of signals before this one.
void AppState::enterMiniPlayer() {
    if (_miniPlayer)
        return;
    _miniLeftFullscreen = _videoFullscreen;
    if (_videoFullscreen)
        exitVideoFullscreen();
    _queueVisibleBeforeMini = _queueVisible;
    _libraryVisibleBeforeMini = _libraryVisible;
    _waveformVisibleBeforeMini = _waveformVisible;
    // Panels are hidden without saving, so their stored settings stay as they were.
    _queueVisible = _libraryVisible = _waveformVisible = false;
    _miniPlayer = true;
    _notify(fQueueVisible | fLibraryVisible | fWaveformVisible | fMiniPlayer);
}

// Restores the three panels. Given a window, it also lifts the mini window's limits and places the
// window at the given size and position. Maximize is applied only after the bounds are set. Full
// screen is not re-entered even if entering the mini player left it.
void AppState::exitMiniPlayer(QSizeF size, QPointF position, bool wasMaximized) {
    if (!_miniPlayer)
        return;
    _miniPlayer = false;
    _queueVisible = _queueVisibleBeforeMini;
    _libraryVisible = _libraryVisibleBeforeMini;
    _waveformVisible = _waveformVisibleBeforeMini;
    if (_window) {
        _window->setAlwaysOnTop(false);
        _window->setResizable(true);
        // The video mini window's 16:9 must not follow into the main window.
        _window->setAspectRatio(0);
        // The limits 800 by 580 and 32768 by 32768 replace whatever limits the mini window had.
        _window->setMinimumSize(800, 580);
        _window->setMaximumSize(32768, 32768);
        _window->setBounds({position.x(), position.y(), size.width(), size.height()});
        if (wasMaximized)
            _window->maximize();
    }
    _notify(fQueueVisible | fLibraryVisible | fWaveformVisible | fMiniPlayer);
}
