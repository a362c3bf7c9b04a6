#include "player/video_output_controller.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace {

void* procAddress(void*, const char* name) {
    QOpenGLContext* gl = QOpenGLContext::currentContext();
    return gl ? reinterpret_cast<void*>(gl->getProcAddress(name)) : nullptr;
}

// libmpv calls this from its own threads.
void onMpvUpdate(void* target) {
    auto* controller = static_cast<QObject*>(target);
    QMetaObject::invokeMethod(controller, "_renderFrame", Qt::QueuedConnection);
}

} // namespace

void VideoOutputController::prepareApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Frames are drawn and their textures freed on the UI thread, so the
    // scene graph renders there too: a render thread could still sample a
    // texture the UI thread has just deleted.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
}

VideoOutputController::VideoOutputController(mpv_handle* handle, QObject* parent)
    : QObject(parent), _handle(handle) {
    if (!_handle)
        return;
    _gl = std::make_unique<QOpenGLContext>();
    _gl->setShareContext(QOpenGLContext::globalShareContext());
    _surface = std::make_unique<QOffscreenSurface>();
    _surface->setFormat(_gl->format());
    _surface->create();
    if (!_gl->create() || !_gl->makeCurrent(_surface.get())) {
        qWarning().noquote() << "VideoOutputController: no OpenGL context; video is not drawn";
        _gl.reset();
        return;
    }
    mpv_opengl_init_params glInit{&procAddress, nullptr};
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&_render, _handle, params) < 0) {
        qWarning().noquote() << "VideoOutputController: libmpv's render context could not be made";
        _render = nullptr;
    } else {
        mpv_render_context_set_update_callback(_render, &onMpvUpdate, this);
    }
    _gl->doneCurrent();
}

VideoOutputController::~VideoOutputController() {
    if (!_released)
        release();
}

unsigned int VideoOutputController::textureId() const { return _front < 0 ? 0 : _fbo[_front]->texture(); }
QSize VideoOutputController::textureSize() const { return _front < 0 ? QSize() : _fbo[_front]->size(); }

QSize VideoOutputController::_videoSize() const {
    int64_t w = 0, h = 0;
    mpv_get_property(_handle, "dwidth", MPV_FORMAT_INT64, &w);
    mpv_get_property(_handle, "dheight", MPV_FORMAT_INT64, &h);
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return {};
    return QSize(int(w), int(h));
}

void VideoOutputController::_renderFrame() {
    if (!_render || !_gl || !_gl->makeCurrent(_surface.get()))
        return;
    const uint64_t flags = mpv_render_context_update(_render);
    if (flags & MPV_RENDER_UPDATE_FRAME) {
        const QSize size = _videoSize();
        if (size.isValid()) {
            const int back = _front == 0 ? 1 : 0;
            if (!_fbo[back] || _fbo[back]->size() != size)
                _fbo[back] = std::make_unique<QOpenGLFramebufferObject>(size);
            mpv_opengl_fbo target{int(_fbo[back]->handle()), size.width(), size.height(), 0};
            // Unflipped: the frame's top row lands in the texture's first
            // row, which is the top the scene graph samples; the views
            // draw the texture as it is.
            int flipY = 0;
            // Drawn at once rather than held until the frame's display time:
            // libmpv sends each frame when it is due and says so through the
            // update callback, and a wait here would stall the UI thread (and
            // with it every window's drawing) for up to a frame each time.
            int blockForTargetTime = 0;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                         {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                         {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &blockForTargetTime},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            mpv_render_context_render(_render, params);
            // The views sample this texture from their own contexts.
            _gl->functions()->glFinish();
            _front = back;
            _gl->doneCurrent();
            emit frameReady();
            return;
        }
    }
    _gl->doneCurrent();
}

void VideoOutputController::release() {
    if (_released)
        return;
    _released = true;
    if (_gl && _gl->makeCurrent(_surface.get())) {
        if (_render)
            mpv_render_context_free(_render);
        _fbo[0].reset();
        _fbo[1].reset();
        _gl->doneCurrent();
    } else if (_render) {
        mpv_render_context_free(_render);
    }
    _render = nullptr;
    _front = -1;
    _gl.reset();
    _surface.reset();
    _handle = nullptr;
    emit frameReady();
    QMetaObject::invokeMethod(this, &VideoOutputController::released, Qt::QueuedConnection);
}
