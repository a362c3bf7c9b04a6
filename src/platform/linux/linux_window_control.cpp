#include "platform/linux/linux_window_control.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <cmath>

using platform::WindowRect;

namespace {
// The largest size a Qt window accepts.
constexpr int windowSizeMax = (1 << 24) - 1;
}

namespace {
QRect toRect(const WindowRect& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)), int(std::lround(r.height)));
}
WindowRect fromRect(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }
} // namespace

LinuxWindowControl::LinuxWindowControl(QWindow* window, QObject* parent) : QObject(parent), _window(window) {
    _minimum = window->minimumSize();
    _maximum = window->maximumSize();
    // On the application, not on the window: a window's own filters run
    // newest first, and Qt Quick Controls' overlay, once anything has been
    // shown in it (a tooltip, a dialog), takes every press in its window
    // filter and delivers it itself; a filter installed before it never
    // sees a press again, and the drags that follow would have no anchor.
    // Application filters run before all of them.
    QCoreApplication::instance()->installEventFilter(this);
}

LinuxWindowControl::~LinuxWindowControl() {
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

WindowRect LinuxWindowControl::geometry() const { return _window ? fromRect(_window->geometry()) : WindowRect{}; }

WindowRect LinuxWindowControl::placedGeometry() const {
    if (!_window)
        return {};
    // Qt's idea of the position can be left where the window sat before the
    // window manager placed it (seen as 0,0 under openbox on a busy machine,
    // with no later move reported), so the position is asked of the X
    // server itself.
    QRect r = _window->geometry();
    if (const auto placed = _serverPosition())
        r.moveTopLeft(*placed);
    return fromRect(r);
}

void LinuxWindowControl::_syncPositionWithServer() {
    const std::optional<QPoint> placed = _serverPosition();
    if (!placed || *placed == _window->position())
        return;
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const double ratio = _window->devicePixelRatio() > 0 ? _window->devicePixelRatio() : 1.0;
    // Qt takes the position of a sent ConfigureNotify as given, in root
    // coordinates, where a real one only makes it ask the server again. An
    // event goes out as 32 bytes.
    char event[32] = {};
    auto* notify = reinterpret_cast<xcb_configure_notify_event_t*>(event);
    notify->response_type = XCB_CONFIGURE_NOTIFY;
    notify->event = notify->window = xcb_window_t(_window->winId());
    notify->above_sibling = XCB_NONE;
    notify->x = int16_t(std::lround(placed->x() * ratio));
    notify->y = int16_t(std::lround(placed->y() * ratio));
    notify->width = uint16_t(std::lround(_window->width() * ratio));
    notify->height = uint16_t(std::lround(_window->height() * ratio));
    xcb_send_event(c, false, notify->window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, event);
    xcb_flush(c);
}

std::optional<QPoint> LinuxWindowControl::_serverPosition() const {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !_window->handle())
        return std::nullopt;
    xcb_connection_t* c = x11->connection();
    const auto id = xcb_window_t(_window->winId());
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!g)
        return std::nullopt;
    const xcb_window_t root = g->root;
    std::free(g);
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
    if (!t)
        return std::nullopt;
    const double ratio = _window->devicePixelRatio() > 0 ? _window->devicePixelRatio() : 1.0;
    const QPoint out(int(std::lround(t->dst_x / ratio)), int(std::lround(t->dst_y / ratio)));
    std::free(t);
    return out;
}

void LinuxWindowControl::setSize(double width, double height) {
    if (_window)
        _window->resize(int(std::lround(width)), int(std::lround(height)));
    _applyAspect();
}

void LinuxWindowControl::setBounds(const WindowRect& bounds) {
    if (_window)
        _window->setGeometry(toRect(bounds));
    _applyAspect();
}

void LinuxWindowControl::centre() {
    if (!_window)
        return;
    QScreen* screen = _window->screen() ? _window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Centre the size the window really takes: one asked for outside the
    // window's limits (a negative width, say) is never shown.
    const QSize size = _window->size().expandedTo(_window->minimumSize()).boundedTo(_window->maximumSize());
    _window->setPosition(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void LinuxWindowControl::setMinimumSize(double width, double height) {
    _minimum = QSize(int(std::lround(width)), int(std::lround(height)));
    if (_window && _resizable)
        _window->setMinimumSize(_minimum);
    _applyAspect();
}

void LinuxWindowControl::setMaximumSize(double width, double height) {
    _maximum = QSize(std::min(int(std::lround(width)), int(windowSizeMax)),
                     std::min(int(std::lround(height)), int(windowSizeMax)));
    if (_window && _resizable)
        _window->setMaximumSize(_maximum);
    _applyAspect();
}

std::vector<WindowRect> LinuxWindowControl::screens() const {
    std::vector<WindowRect> out;
    for (QScreen* s : QGuiApplication::screens())
        out.push_back(fromRect(s->geometry()));
    return out;
}

platform::WindowState LinuxWindowControl::state() const {
    if (!_window)
        return platform::WindowState::normal;
    // A minimised window keeps the state it will come back in beside the
    // minimised flag; while minimised, that is what it is.
    const Qt::WindowStates s = _window->windowStates();
    if (s & Qt::WindowMinimized)
        return platform::WindowState::minimized;
    if (s & Qt::WindowFullScreen)
        return platform::WindowState::fullScreen;
    if (s & Qt::WindowMaximized)
        return platform::WindowState::maximized;
    return platform::WindowState::normal;
}

void LinuxWindowControl::maximize() {
    if (_window)
        _window->showMaximized();
}

void LinuxWindowControl::unmaximize() {
    if (_window && (_window->windowStates() & Qt::WindowMaximized))
        _window->showNormal();
}

void LinuxWindowControl::minimize() {
    if (!_window)
        return;
    // Qt's minimise replaces the window's states, so it also asks the window
    // manager to drop maximised and the window would come back at its normal
    // size. Iconify it as the window manager's own button does instead: the
    // other states stay, and come back with it.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !_window->handle()) {
        _window->setWindowStates(_window->windowStates() | Qt::WindowMinimized);
        return;
    }
    xcb_connection_t* c = x11->connection();
    static constexpr char name[] = "WM_CHANGE_STATE";
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t changeState = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    if (changeState == XCB_ATOM_NONE) {
        _window->setWindowStates(_window->windowStates() | Qt::WindowMinimized);
        return;
    }
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(_window->winId());
    ev.type = changeState;
    ev.data.data32[0] = 3; // IconicState
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

void LinuxWindowControl::maximizeVertically() {
    if (!_window)
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        // No EWMH to ask: stretch over the screen's available height ourselves.
        QScreen* screen = _window->screen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        _window->setGeometry(_window->x(), area.y(), _window->width(), area.height());
        return;
    }
    xcb_connection_t* c = x11->connection();
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    };
    // The window manager keeps the width and only stretches the height when
    // asked through _NET_WM_STATE with the vertical atom alone.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(_window->winId());
    ev.type = atom("_NET_WM_STATE");
    ev.data.data32[0] = 1; // _NET_WM_STATE_ADD
    ev.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    ev.data.data32[2] = 0;
    ev.data.data32[3] = 1; // source: application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

void LinuxWindowControl::close() {
    if (_window)
        _window->close();
}

void LinuxWindowControl::setFullScreen(bool on) {
    if (!_window)
        return;
    if (on)
        _window->showFullScreen();
    else if (_window->windowStates() & Qt::WindowFullScreen)
        _window->showNormal();
}

void LinuxWindowControl::setAlwaysOnTop(bool on) {
    if (!_window || bool(_window->flags() & Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = _window->isVisible();
    _window->setFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        _window->show(); // changing flags unmaps the window on X11
    _applyAspect();
}

void LinuxWindowControl::setResizable(bool on) {
    _resizable = on;
    if (!_window)
        return;
    if (on) {
        _window->setMinimumSize(_minimum);
        _window->setMaximumSize(_maximum);
    } else {
        _window->setMinimumSize(_window->size());
        _window->setMaximumSize(_window->size());
    }
    _applyAspect();
}

void LinuxWindowControl::setAspectRatio(double ratio) {
    // Not a number, negative or zero: no aspect.
    _aspect = ratio > 0 && std::isfinite(ratio) ? ratio : 0;
    _applyAspect();
}

void LinuxWindowControl::_applyAspect() {
    // Asking for the window's id would make the native window at once, and
    // the set-up's size and position would then reach the X server as moves
    // of an unmapped window. Qt answers the first of those by asking the
    // server where the window is, and that answer can come while the window
    // manager has the window in its new frame but not yet moved the frame:
    // Qt is left with the frame's passing corner (0, 0) and no later event
    // corrects it, so desktop drops are read that far off. Made by show(),
    // the window is created where the set-up put it.
    if (!_window || !_window->handle())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* c = x11->connection();
    const xcb_window_t id = xcb_window_t(_window->winId());
    // WM_SIZE_HINTS: 18 CARD32 fields; flags first, the aspect pair at 11..14.
    constexpr uint32_t fieldCount = 18;
    constexpr uint32_t programAspect = 1u << 7; // PAspect
    uint32_t hints[fieldCount] = {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, fieldCount), nullptr);
    if (reply) {
        if (reply->format == 32) {
            const int n = std::min<int>(xcb_get_property_value_length(reply) / 4, int(fieldCount));
            std::memcpy(hints, xcb_get_property_value(reply), size_t(n) * 4);
        }
        free(reply);
    }
    if (_aspect > 0) {
        // The ratio as a fraction with a large enough denominator for any
        // ratio a window shows (16:9 comes out exact). The window manager
        // applies it after the minimum and maximum sizes and truncates the
        // height it derives, so a limit whose whole pixels lie off the ratio
        // (280 x 158 for 16:9) would end a pixel below the minimum: the
        // range also takes in the limits' own ratios, strictly, against
        // the window manager's float arithmetic.
        constexpr uint32_t denominator = 9000;
        double low = _aspect, high = _aspect;
        for (const QSize& limit : {_minimum, _maximum}) {
            if (limit.width() <= 0 || limit.height() <= 0 || limit.width() >= windowSizeMax ||
                limit.height() >= windowSizeMax)
                continue;
            const double ratio = double(limit.width()) / limit.height();
            low = std::min(low, ratio);
            high = std::max(high, ratio);
        }
        const auto exact = uint32_t(std::lround(_aspect * denominator));
        hints[0] |= programAspect;
        hints[11] = low < _aspect ? uint32_t(std::ceil(low * denominator)) - 1 : exact;
        hints[13] = high > _aspect ? uint32_t(std::floor(high * denominator)) + 1 : exact;
        hints[12] = hints[14] = denominator;
    } else {
        if (!(hints[0] & programAspect))
            return; // nothing of ours to clear
        hints[0] &= ~programAspect;
        hints[11] = hints[12] = hints[13] = hints[14] = 0;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, fieldCount,
                        hints);
    xcb_flush(c);
}

void LinuxWindowControl::show() {
    if (_window)
        _window->show();
    _applyAspect();
}

void LinuxWindowControl::focus() {
    if (_window)
        _window->requestActivate();
}

bool LinuxWindowControl::_startMoveResize(uint32_t direction) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    // The window manager measures a move or resize from the anchor it is
    // sent. Qt's own start anchors at the last pointer point it saw, which
    // after a finished system move can still be the first drag's point; and
    // the pointer's position now lies a drag threshold past the press, so
    // the window would trail the pointer by that much. The anchor is the
    // point where the button went down, in the server's pixels; without a
    // press seen (a call from elsewhere), the pointer's position.
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    if (!pointer)
        return false;
    const double ratio = _window->devicePixelRatio() > 0 ? _window->devicePixelRatio() : 1.0;
    const QPointF now(pointer->root_x / ratio, pointer->root_y / ratio);
    free(pointer);
    const QPointF anchor = _pressedAt.value_or(now);
    const int rootX = int(std::lround(anchor.x() * ratio)), rootY = int(std::lround(anchor.y() * ratio));
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_WM_MOVERESIZE"), nullptr);
    const xcb_atom_t moveResize = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    if (moveResize == XCB_ATOM_NONE)
        return false;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(_window->winId());
    ev.type = moveResize;
    ev.data.data32[0] = uint32_t(rootX);
    ev.data.data32[1] = uint32_t(rootY);
    ev.data.data32[2] = direction;
    ev.data.data32[3] = 1; // the left button
    ev.data.data32[4] = 1; // source: application
    // The window manager can only take the pointer once we let it go.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    // The release ends at the window manager, never here: give the scene its
    // release so the press that began the drag does not stay grabbed.
    QMouseEvent release(QEvent::MouseButtonRelease, _window->mapFromGlobal(now), now, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(_window, &release);
    return true;
}

void LinuxWindowControl::startSystemMove() {
    if (_window && !_startMoveResize(8)) // _NET_WM_MOVERESIZE_MOVE
        _window->startSystemMove();
}

void LinuxWindowControl::startSystemResize(platform::WindowEdge edge) {
    if (!_window || !_resizable)
        return;
    using E = platform::WindowEdge;
    Qt::Edges edges;
    switch (edge) {
    case E::left: edges = Qt::LeftEdge; break;
    case E::top: edges = Qt::TopEdge; break;
    case E::right: edges = Qt::RightEdge; break;
    case E::bottom: edges = Qt::BottomEdge; break;
    case E::topLeft: edges = Qt::TopEdge | Qt::LeftEdge; break;
    case E::topRight: edges = Qt::TopEdge | Qt::RightEdge; break;
    case E::bottomLeft: edges = Qt::BottomEdge | Qt::LeftEdge; break;
    case E::bottomRight: edges = Qt::BottomEdge | Qt::RightEdge; break;
    }
    // EWMH directions, in the seam's edge order.
    static constexpr uint32_t directions[] = {7, 1, 3, 5, 0, 2, 6, 4};
    if (!_startMoveResize(directions[int(edge)]))
        _window->startSystemResize(edges);
}

void LinuxWindowControl::addListener(platform::WindowEvents* listener) {
    if (std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        _listeners.push_back(listener);
}

void LinuxWindowControl::removeListener(platform::WindowEvents* listener) {
    _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), listener), _listeners.end());
}

bool LinuxWindowControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window)
        return false;
    const auto listeners = _listeners; // a listener may remove itself
    switch (event->type()) {
    case QEvent::Move:
        for (auto* l : listeners)
            l->onWindowMove();
        break;
    case QEvent::Resize:
        for (auto* l : listeners)
            l->onWindowResize();
        break;
    case QEvent::Show:
        _applyAspect(); // mapping writes the hints afresh
        break;
    case QEvent::DragEnter:
        // Qt reads a desktop drag's point against the position it believes
        // the window at. A window manager that put the window in its frame
        // and moved the frame before Qt asked where the window was leaves
        // that belief at the frame's passing place, and every drop would
        // miss its zone; the drag's next moves are read right once Qt knows.
        _syncPositionWithServer();
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            _pressedAt = static_cast<QMouseEvent*>(event)->globalPosition();
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            _pressedAt.reset();
        break;
    case QEvent::WindowStateChange:
        for (auto* l : listeners)
            l->onWindowStateChange();
        break;
    case QEvent::Close:
        if (_preventClose) {
            event->ignore();
            for (auto* l : listeners)
                l->onWindowClose();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
