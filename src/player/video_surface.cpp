#include "video_surface.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <mpv/render_gl.h>

#include <memory>

namespace {

void* procAddress(void*, const char* name) {
    QOpenGLContext* gl = QOpenGLContext::currentContext();
    return gl ? reinterpret_cast<void*>(gl->getProcAddress(name)) : nullptr;
}

void onMpvUpdate(void* controller) { static_cast<VideoOutputController*>(controller)->notifyFrame(); }

// Lives on the render thread with the window's OpenGL context current in
// every call, including its destructor.
class MpvRenderer : public QQuickFramebufferObject::Renderer {
public:
    ~MpvRenderer() override { _freeContext(); }

    void synchronize(QQuickFramebufferObject* item) override {
        auto* surface = static_cast<VideoSurface*>(item);
        VideoOutputController* controller = surface->controller();
        std::shared_ptr<VideoOutputController::RenderState> next = controller ? controller->state() : nullptr;
        if (next != _state) {
            _freeContext();
            _state = std::move(next);
            _controller = controller;
        }
    }

    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        return new QOpenGLFramebufferObject(size, format);
    }

    void render() override {
        QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
        if (_state) {
            std::lock_guard lock(_state->mutex);
            if (_state->releasing) {
                _freeLocked();
            } else if (_state->handle) {
                if (!_state->context)
                    _createLocked();
                if (_state->context && _state->owner == this) {
                    QOpenGLFramebufferObject* fbo = framebufferObject();
                    mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
                    int flipY = 0;
                    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
                    mpv_render_context_render(_state->context, params);
                    return;
                }
            }
        }
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }

private:
    void _createLocked() {
        mpv_opengl_init_params gl{&procAddress, nullptr};
        int advanced = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                     {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context* context = nullptr;
        if (mpv_render_context_create(&context, _state->handle, params) < 0) {
            qWarning().noquote() << "VideoSurface: the render context could not be created";
            _state->handle = nullptr; // draw black rather than retry every frame
            return;
        }
        _state->context = context;
        _state->owner = this;
        _owner = _controller;
        mpv_render_context_set_update_callback(context, &onMpvUpdate, _owner);
    }

    void _freeLocked() {
        if (!_state->context || _state->owner != this)
            return;
        mpv_render_context_free(_state->context);
        _state->context = nullptr;
        _state->owner = nullptr;
        if (_state->releasing) {
            _state->handle = nullptr;
            // The controller waits for this before it goes, so the pointer
            // taken with the context is still good.
            _owner->notifyReleased();
        }
    }

    void _freeContext() {
        if (!_state)
            return;
        std::lock_guard lock(_state->mutex);
        _freeLocked();
    }

    std::shared_ptr<VideoOutputController::RenderState> _state;
    // Set in synchronize. Used only while its state is not releasing, and a
    // controller is deleted only after its release completed.
    VideoOutputController* _controller = nullptr;
    VideoOutputController* _owner = nullptr;      // the controller of the context this renderer made
};

} // namespace

VideoSurface::VideoSurface(QQuickItem* parent) : QQuickFramebufferObject(parent) {
    // libmpv draws with the origin at the top; the texture is shown as is.
    setMirrorVertically(true);
}

void VideoSurface::setController(VideoOutputController* controller) {
    if (_controller == controller)
        return;
    disconnect(_frameConnection);
    disconnect(_releaseConnection);
    _controller = controller;
    if (controller) {
        _frameConnection = connect(controller, &VideoOutputController::frameReady, this, &QQuickItem::update);
        _releaseConnection =
            connect(controller, &VideoOutputController::releaseRequested, this, &QQuickItem::update);
    }
    update();
    emit controllerChanged();
}

QQuickFramebufferObject::Renderer* VideoSurface::createRenderer() const { return new MpvRenderer; }
