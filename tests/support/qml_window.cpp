#include "qml_window.h"

#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QTest>

QString QmlWindow::show(const QByteArray& qml, QSize size) {
    close();
    _window = std::make_unique<QQuickWindow>();
    _window->resize(size);
    _engine = std::make_unique<QQmlEngine>();
    _engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(_engine.get());
    component.setData(qml, QUrl(QStringLiteral("inline:scene.qml")));
    const QDeadlineTimer deadline(5000);
    while (component.status() == QQmlComponent::Loading && !deadline.hasExpired())
        QTest::qWait(10);
    _top.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!_top)
        return component.errorString();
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
    _top.reset();
    _engine.reset();
    _window.reset();
}
