/*
 * Implements the fake window. Every command records its text through _record, which then calls
 * onCall, and the size, placement and state commands also update rect, placedPosition or
 * windowState. Listeners are stored as raw pointers without duplicates, and they hear of events
 * only when the test calls an emit helper.
 */
#include "fake_window_control.h"

#include <algorithm>

namespace {
// QString::number drops a zero fraction, so 800.0 is written as 800.
QString num(double v) { return QString::number(v); }
QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

void FakeWindowControl::emitMove() {
    for (auto* l : _listeners)
        l->onWindowMove();
}
void FakeWindowControl::emitResize() {
    for (auto* l : _listeners)
        l->onWindowResize();
}
void FakeWindowControl::emitClose() {
    for (auto* l : _listeners)
        l->onWindowClose();
}

void FakeWindowControl::emitStateChange() {
    // Iterates over a copy, so a listener that adds or removes listeners while handling the state
    // event does not disturb the loop; the other emit helpers walk the live list.
    const auto listeners = _listeners;
    for (auto* l : listeners)
        l->onWindowStateChange();
}

platform::WindowRect FakeWindowControl::placedGeometry() const {
    // With no placedPosition this equals rect; otherwise only x and y are replaced, so rect
    // {0,0,800,600} placed at (50,40) gives {50,40,800,600}.
    platform::WindowRect r = rect;
    if (placedPosition) {
        r.x = placedPosition->first;
        r.y = placedPosition->second;
    }
    return r;
}

void FakeWindowControl::setSize(double w, double h) {
    rect.width = w;
    rect.height = h;
    // Sizing clears the lag, so placedGeometry matches rect again afterwards.
    placedPosition.reset();
    _record(QStringLiteral("setSize(%1,%2)").arg(num(w), num(h)));
}
void FakeWindowControl::setBounds(const platform::WindowRect& b) {
    rect = b;
    placedPosition.reset();
    _record(QStringLiteral("setBounds(%1,%2,%3,%4)").arg(num(b.x), num(b.y), num(b.width), num(b.height)));
}
void FakeWindowControl::centre() { _record(QStringLiteral("centre")); }
void FakeWindowControl::setMinimumSize(double w, double h) {
    _record(QStringLiteral("setMinimumSize(%1,%2)").arg(num(w), num(h)));
}
void FakeWindowControl::setMaximumSize(double w, double h) {
    _record(QStringLiteral("setMaximumSize(%1,%2)").arg(num(w), num(h)));
}
void FakeWindowControl::maximize() {
    // With statesAnswerLater the call is only recorded, and windowState keeps its value until the
    // test changes it.
    if (!statesAnswerLater)
        windowState = platform::WindowState::maximized;
    _record(QStringLiteral("maximize"));
}
void FakeWindowControl::unmaximize() {
    if (!statesAnswerLater)
        windowState = platform::WindowState::normal;
    _record(QStringLiteral("unmaximize"));
}
void FakeWindowControl::minimize() {
    if (!statesAnswerLater)
        windowState = platform::WindowState::minimized;
    _record(QStringLiteral("minimize"));
}
void FakeWindowControl::maximizeVertically() { _record(QStringLiteral("maximizeVertically")); }
void FakeWindowControl::close() { _record(QStringLiteral("close")); }
void FakeWindowControl::setFullScreen(bool on) {
    if (!statesAnswerLater)
        windowState = on ? platform::WindowState::fullScreen : platform::WindowState::normal;
    _record(QStringLiteral("setFullScreen(%1)").arg(flag(on)));
}
void FakeWindowControl::setAlwaysOnTop(bool on) { _record(QStringLiteral("setAlwaysOnTop(%1)").arg(flag(on))); }
void FakeWindowControl::setResizable(bool on) { _record(QStringLiteral("setResizable(%1)").arg(flag(on))); }
void FakeWindowControl::setAspectRatio(double ratio) { _record(QStringLiteral("setAspectRatio(%1)").arg(num(ratio))); }
void FakeWindowControl::setPreventClose(bool on) {
    preventClose = on;
    _record(QStringLiteral("setPreventClose(%1)").arg(flag(on)));
}
void FakeWindowControl::show() { _record(QStringLiteral("show")); }
void FakeWindowControl::focus() { _record(QStringLiteral("focus")); }
void FakeWindowControl::startSystemMove() { _record(QStringLiteral("startSystemMove")); }
void FakeWindowControl::startSystemResize(platform::WindowEdge edge) {
    // The edge is recorded as its integer value.
    _record(QStringLiteral("startSystemResize(%1)").arg(int(edge)));
}
void FakeWindowControl::addListener(platform::WindowEvents* l) {
    // Adding a listener that is already present is ignored.
    if (std::find(_listeners.begin(), _listeners.end(), l) == _listeners.end())
        _listeners.push_back(l);
}
void FakeWindowControl::removeListener(platform::WindowEvents* l) {
    // Erase-remove drops every copy of the pointer; a pointer that is absent changes nothing.
    _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), l), _listeners.end());
}

void FakeWindowControl::_record(const QString& call) {
    calls << call;
    // onCall runs after the text has been appended, so the call is already in calls when it looks.
    if (onCall)
        onCall(call);
}
