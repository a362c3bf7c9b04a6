/*
 * The base class of the visualizers. It works out whether the item is really on screen, holds the
 * AudioService feed lease only while it is, and registers with the window's VisualizerClock only
 * while it is shown and ticking. It watches its own visibility, opacity and size, every ancestor's
 * opacity and parent, and the window's visibility, and _updateShown recomputes the state on each
 * change. Feed data arriving while shown wakes the ticking. advance lets the subclass step,
 * repaints on change, and stops ticking once the subclass reports settled.
 */
#include "widgets/ui/spectrum/visualizer_item.h"

#include "playback/audio_service.h"
#include "widgets/ui/spectrum/visualizer_clock.h"

#include <QQuickWindow>

VisualizerItem::VisualizerItem(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag, updatePaintNode is never called.
    setFlag(ItemHasContents, true);
    connect(this, &QQuickItem::visibleChanged, this, &VisualizerItem::_updateShown);
    connect(this, &QQuickItem::opacityChanged, this, &VisualizerItem::_updateShown);
}

VisualizerItem::~VisualizerItem() {
    if (_clock)
        _clock->remove(this);
}

AudioService* VisualizerItem::audioService() const { return _audio; }

void VisualizerItem::setAudioService(AudioService* audio) {
    // Once the feeds are connected, a new service is ignored.
    if (_connected)
        return; // connected once for the item's life
    _audio = audio;
}

void VisualizerItem::componentComplete() {
    // The base runs first so that isComponentComplete is already true when _updateShown runs.
    QQuickItem::componentComplete();
    _connectFeeds();
    _watchAncestors();
    _updateShown();
}

void VisualizerItem::_connectFeeds() {
    if (_connected)
        return;
    _connected = true;
    if (!_audio)
        _audio = ServiceRegistry::get<AudioService>();
    if (!_audio)
        return;
    // Playback changes are followed even by items that want no feeds.
    connect(_audio, &AudioService::playbackChanged, this, [this] { onPlaybackChanged(); });
    if (!wantsFeeds())
        return;
    connect(_audio, &AudioService::spectrumFrame, this, [this](const SpectrumFrame& f) {
        // Data that arrives while the item is hidden is dropped.
        if (!_shown)
            return;
        onSpectrum(f);
        wake();
    });
    connect(_audio, &AudioService::pcmBlock, this, [this](const PcmBlock& b) {
        if (!_shown)
            return;
        onPcm(b);
        wake();
    });
    // Brings the subclass's playing state in line with the service at connection time.
    onPlaybackChanged();
}

void VisualizerItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // A new parent or window changes the chain to watch and may put the item on another window's
    // clock.
    if (change == ItemParentHasChanged || change == ItemSceneChange) {
        _watchAncestors();
        _updateShown();
        _updateClock();
    }
}

void VisualizerItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Pure moves are ignored; a size change can toggle the shown state (zero size) and changes the
    // picture.
    if (newGeometry.size() != oldGeometry.size()) {
        _updateShown();
        repaint();
    }
}

// Opacity is inherited: a parent fading to 0 hides this item as surely as
// its own opacity, so every ancestor is watched.
void VisualizerItem::_watchAncestors() {
    // The previous ancestors' connections are dropped before the chain is walked again.
    for (const QMetaObject::Connection& c : std::as_const(_watches))
        disconnect(c);
    _watches.clear();
    for (QQuickItem* p = parentItem(); p; p = p->parentItem()) {
        _watches << connect(p, &QQuickItem::opacityChanged, this, &VisualizerItem::_updateShown);
        // A reparent anywhere up the chain rebuilds the watches.
        _watches << connect(p, &QQuickItem::parentChanged, this, [this] {
            _watchAncestors();
            _updateShown();
        });
    }
    if (QQuickWindow* w = window()) {
        _watches << connect(w, &QWindow::visibilityChanged, this, &VisualizerItem::_updateShown);
        _watches << connect(w, &QWindow::visibleChanged, this, &VisualizerItem::_updateShown);
    }
}

void VisualizerItem::_updateShown() {
    bool shown = isComponentComplete() && isVisible() && width() > 0 && height() > 0;
    // Any zero opacity from this item up to the root hides it.
    for (const QQuickItem* p = this; shown && p; p = p->parentItem())
        shown = p->opacity() > 0;
    const QQuickWindow* w = window();
    shown = shown && w && w->isVisible() && w->visibility() != QWindow::Minimized && w->visibility() != QWindow::Hidden;
    if (shown == _shown)
        return;
    _shown = shown;
    // The lease is held only while the item is shown; resetting it releases it.
    if (_shown && wantsFeeds() && _audio)
        _lease = _audio->acquireFeeds(wantsSpectrum());
    else
        _lease.reset();
    if (_shown) {
        wake();
        // A repaint skipped while hidden is made up here.
        if (std::exchange(_dirtyWhileHidden, false))
            update();
    }
    _updateClock();
    emit shownChanged();
}

void VisualizerItem::repaint() {
    if (_shown)
        update();
    else
        _dirtyWhileHidden = true;
}

void VisualizerItem::advance() {
    if (stepFrame())
        repaint();
    if (settled())
        _setTicking(false);
}

void VisualizerItem::_setTicking(bool on) {
    if (on == _ticking)
        return;
    _ticking = on;
    _updateClock();
    emit tickingChanged();
}

void VisualizerItem::_updateClock() {
    QQuickWindow* w = window();
    // want is null while the item is hidden, settled or incomplete, or has no window, since of
    // returns null for a missing window.
    VisualizerClock* want = _shown && _ticking && isComponentComplete() ? VisualizerClock::of(w) : nullptr;
    // Leaves the old clock when the window changed or ticking ended.
    if (_clock && _clock != want)
        _clock->remove(this);
    _clock = want;
    // add ignores duplicates, so calling this again is harmless.
    if (want)
        want->add(this);
}
