#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <mutex>

struct mpv_handle;
struct mpv_render_context;

// The GPU texture source of one video player: owns the player's libmpv render
// context, which the video views draw from. It belongs to the video service,
// not to a view, so views can come and go while a video plays.
//
// The render context needs the OpenGL context current, so it is created and
// freed on the render thread by the view that draws it (VideoSurface).
// release() asks for it to be freed and emits released() once it is, or at
// once when no view ever drew; only then may the player's handle go.
class VideoOutputController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the video service")
public:
    explicit VideoOutputController(mpv_handle* handle, QObject* parent = nullptr);
    ~VideoOutputController() override;

    // Shared with the render thread.
    struct RenderState {
        std::mutex mutex;
        mpv_handle* handle = nullptr;
        mpv_render_context* context = nullptr;
        const void* owner = nullptr; // the renderer whose GL context created `context`
        bool releasing = false;
    };
    std::shared_ptr<RenderState> state() const { return _state; }

    void release();
    bool isReleased() const;

    // Called by the render thread; safe from any thread.
    void notifyFrame();
    void notifyReleased();

signals:
    // libmpv has a new frame: views schedule a repaint.
    void frameReady();
    void releaseRequested();
    void released();

private:
    std::shared_ptr<RenderState> _state;
    bool _releasedEmitted = false;
};
