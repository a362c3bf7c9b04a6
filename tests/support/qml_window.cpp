/*
 * Builds an inline QML scene into a fresh window and engine on each show, tearing down the
 * previous scene first. Creation runs in two phases, beginCreate and then completeCreate, so the
 * hook can reach the root before its completion handlers run. Only after that is the root parented
 * into the window and shown. show then waits for exposure and activation, and an empty text means
 * all of it succeeded.
 */
#include "qml_window.h"

#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QTest>

QString QmlWindow::show(const QByteArray& qml, QSize size,
                        const std::function<void(QObject*)>& beforeComplete) {
    // Frees the previous item, engine and window, so a second show starts from nothing.
    close();
    _window = std::make_unique<QQuickWindow>();
    _window->resize(size);
    _engine = std::make_unique<QQmlEngine>();
    _engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(_engine.get());
    component.setData(qml, QUrl(QStringLiteral("inline:scene.qml")));
    const QDeadlineTimer deadline(5000);
    // Waits up to 5 s while the component is still loading.
    while (component.status() == QQmlComponent::Loading && !deadline.hasExpired())
        QTest::qWait(10);
    QObject* created = component.beginCreate(_engine->rootContext());
    // A root that is not a QQuickItem casts to null and is deleted here; the error text is empty
    // if creation itself succeeded.
    _top.reset(qobject_cast<QQuickItem*>(created));
    if (!_top) {
        delete created;
        return component.errorString();
    }
    if (beforeComplete)
        beforeComplete(created);
    component.completeCreate();
    _top->setParentItem(_window->contentItem());
    _window->show();
    if (!QTest::qWaitForWindowExposed(_window.get()))
        return QStringLiteral("the window was not exposed");
    _window->requestActivate();
    if (!QTest::qWaitForWindowActive(_window.get()))
        return QStringLiteral("the window did not become active");
    return {};
}

void QmlWindow::close() {
    // The item goes before the engine that created it and before the window that shows it.
    _top.reset();
    _engine.reset();
    _window.reset();
}
