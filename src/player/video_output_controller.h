#pragma once

#include <QObject>
#include <QSize>
#include <QtQml/qqmlregistration.h>

#include <memory>

struct mpv_handle;
struct mpv_render_context;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

// The GPU texture source of one video player. It owns the player's libmpv
// render context, made at once on an OpenGL context of its own (shared with
// the windows' contexts), so that libmpv's video output exists before the
// first file is opened, whether or not a view is showing. Each new frame is
// drawn into one of two framebuffer textures, which the video views
// (VideoSurface) show. Everything runs on the UI thread.
//
// release() frees the render context; the player's handle may go only after
// it (released() is emitted once that happened).
class VideoOutputController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the video service")
public:
    explicit VideoOutputController(mpv_handle* handle, QObject* parent = nullptr);
    ~VideoOutputController() override;

    // Must run before the QGuiApplication exists: windows on OpenGL, their
    // contexts sharing textures with the controllers' contexts.
    static void prepareApplication();

    // The texture holding the newest frame, 0 before the first one.
    unsigned int textureId() const;
    QSize textureSize() const;

    void release();
    bool isReleased() const { return _released; }

signals:
    void frameReady();
    void released();

private:
    Q_INVOKABLE void _renderFrame();
    QSize _videoSize() const;

    mpv_handle* _handle = nullptr;
    mpv_render_context* _render = nullptr;
    std::unique_ptr<QOffscreenSurface> _surface;
    std::unique_ptr<QOpenGLContext> _gl;
    std::unique_ptr<QOpenGLFramebufferObject> _fbo[2];
    int _front = -1;
    bool _released = false;
};
