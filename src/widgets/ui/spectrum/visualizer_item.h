#pragma once

#include "playback/audio_feed_lease.h"
#include "playback/audio_service.h"

#include <QList>
#include <QPointer>
#include <QQuickItem>

class VisualizerClock;
struct PcmBlock;
struct SpectrumFrame;

// Base of the live visualizers: connects once to the engine's feed relay
// (which always forwards the active player, through crossfades too), holds
// the feed lease only while the item is shown, and advances the subclass's
// state once per display frame from the window's VisualizerClock while it
// is shown and not settled, asking for a frame only when the picture
// changed. "Shown" means
// visible, not faded out along the parent chain, not zero-sized, in a window
// that is visible and not minimised; a hidden item requests no repaint.
class VisualizerItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // False once the state has settled: the clock leaves the item alone
    // until new data or a parameter change.
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
public:
    explicit VisualizerItem(QQuickItem* parent = nullptr);
    ~VisualizerItem() override;

    // The engine whose relay feeds this item; the app-wide one unless set
    // before the item completes (tests).
    void setAudioService(AudioService* audio);
    AudioService* audioService() const;

    bool shown() const { return _shown; }
    bool ticking() const { return _ticking; }
    bool holdsFeeds() const { return _lease.isHeld(); }

    // One display frame.
    Q_INVOKABLE void advance();

signals:
    void shownChanged();
    void tickingChanged();

protected:
    // Subclasses decide whether they consume the feeds at all.
    virtual bool wantsFeeds() const { return true; }
    // And whether they draw the spectrum frames (the transforms).
    virtual bool wantsSpectrum() const { return false; }
    virtual void onSpectrum(const SpectrumFrame&) {}
    virtual void onPcm(const PcmBlock&) {}
    virtual void onPlaybackChanged() {}
    // Advances the state; true when the picture changed.
    virtual bool stepFrame() = 0;
    virtual bool settled() const = 0;

    // update(), unless hidden.
    void repaint();
    // Restarts the ticker after new input or a parameter change.
    void wake() { _setTicking(true); }

    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void _connectFeeds();
    void _watchAncestors();
    void _updateShown();
    void _setTicking(bool on);
    // On the window's clock exactly while shown and ticking.
    void _updateClock();

    QPointer<AudioService> _audio;
    bool _connected = false;
    AudioFeedLease _lease;
    bool _shown = false;
    bool _ticking = true;
    bool _dirtyWhileHidden = false;
    QList<QMetaObject::Connection> _watches;
    QPointer<VisualizerClock> _clock;
};
