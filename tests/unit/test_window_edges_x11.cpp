#include "platform/linux/linux_window_control.h"
#include "qml_window.h"
#include "state/app_state.h"
#include "utils/service_registry.h"
#include "widgets/window_chrome.h"
#include "x_session.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

// The window chrome in a window of this process on a display of its own with
// a window manager: the pointer is the X server's, moved with xdotool, so the
// cursor the window shows is the one Qt set for the item really under it; the
// window's state is the window manager's.
class TestWindowEdgesX11 : public QObject {
    Q_OBJECT
    XSession& _x;
    QmlWindow _qml;
    std::unique_ptr<LinuxWindowControl> _control;

    WindowChrome* chrome() const { return ServiceRegistry::get<WindowChrome>(); }
    AppState* state() const { return ServiceRegistry::get<AppState>(); }
    QString windowId() const { return QString::number(_qml.window()->winId()); }

    // Moves the pointer over a point of the window, from the window's
    // middle, so that the window sees the pointer arrive.
    bool hover(QPointF local) {
        const QPoint from = _qml.window()->mapToGlobal(QPoint(_qml.window()->width() / 2, _qml.window()->height() / 2));
        const QPoint to = _qml.window()->mapToGlobal(local.toPoint());
        return bool(_x.xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.1",
                                "mousemove", QString::number(to.x()), QString::number(to.y()), "sleep", "0.2"}));
    }
    bool clickAt(QPointF local) {
        const QPoint to = _qml.window()->mapToGlobal(local.toPoint());
        return _x.click(to.x(), to.y());
    }
    QQuickItem* item(const char* name) const { return _qml.top()->findChild<QQuickItem*>(name); }
    // The centre of a named item, in window coordinates.
    QPointF centreOf(const char* name) const {
        QQuickItem* i = item(name);
        return i ? i->mapToScene(QPointF(i->width() / 2, i->height() / 2)) : QPointF(-1, -1);
    }
    bool maximisedAtoms() const {
        const QString s = _x.netState(windowId());
        return s.contains("_NET_WM_STATE_MAXIMIZED_HORZ") && s.contains("_NET_WM_STATE_MAXIMIZED_VERT");
    }

public:
    explicit TestWindowEdgesX11(XSession& x) : _x(x) {}

private slots:
    void init() {
        // The main window's chrome as the shell lays it out: the title bar
        // over the top, the edges around it all.
        const QString error = _qml.show(R"(
            import QtQuick
            import Sonavell
            Item {
                width: parent ? parent.width : 0
                height: parent ? parent.height : 0
                TitleBar { width: parent.width }
                WindowResizeEdges { anchors.fill: parent }
            })",
                                        QSize(800, 600));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        _control = std::make_unique<LinuxWindowControl>(_qml.window());
        chrome()->setWindowControl(_control.get());
        QVERIFY(!chrome()->maximized());
    }
    void cleanup() {
        if (state()->videoFullscreen())
            state()->exitVideoFullscreen();
        if (state()->miniPlayer())
            state()->exitMiniPlayer(QSizeF(800, 600), QPointF(0, 0));
        chrome()->setWindowControl(nullptr);
        _control.reset();
        _qml.close();
    }

    void cursorOverEachEdge_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("shape");
        const std::pair<const char*, Qt::CursorShape> zones[] = {
            {"leftEdge", Qt::SizeHorCursor},          {"rightEdge", Qt::SizeHorCursor},
            {"bottomEdge", Qt::SizeVerCursor},        {"bottomLeftCorner", Qt::SizeBDiagCursor},
            {"bottomRightCorner", Qt::SizeFDiagCursor},
        };
        for (const auto& [zone, shape] : zones)
            QTest::newRow(qPrintable(QString("normal: %1").arg(zone))) << "normal" << zone << int(shape);
        // No edges at all: the plain cursor where they would be.
        for (const char* mode : {"maximised", "video full screen", "mini player"})
            for (const auto& [zone, shape] : zones)
                QTest::newRow(qPrintable(QString("%1: %2").arg(mode, zone))) << mode << zone << int(Qt::ArrowCursor);
    }
    void cursorOverEachEdge() {
        QFETCH(QString, mode);
        QFETCH(QString, zone);
        QFETCH(int, shape);
        QQuickItem* edge = item(qPrintable(zone));
        QVERIFY(edge);
        QCOMPARE(edge->width() * edge->height() > 0, true);
        QCOMPARE(qMin(edge->width(), edge->height()), 8.0);
        if (mode == "maximised") {
            chrome()->maximize();
            QTRY_VERIFY_WITH_TIMEOUT(chrome()->maximized(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(_qml.window()->width(), 1920, 5000);
        } else if (mode == "video full screen") {
            state()->toggleVideoFullscreen();
        } else if (mode == "mini player") {
            state()->enterMiniPlayer();
        }
        QTest::qWait(100);
        // Where the zone lies in the window as it is now (the edges keep
        // their places while hidden).
        const QPointF at = edge->mapToScene(QPointF(edge->width() / 2, edge->height() / 2));
        QVERIFY(hover(at));
        QTRY_COMPARE_WITH_TIMEOUT(int(_qml.window()->cursor().shape()), shape, 3000);
    }

    // The title bar's minimise button on a maximised window, then the window
    // brought back as the task bar does: maximised again, offering Restore.
    void minimiseButtonKeepsMaximisedForTheRestore() {
        QVERIFY(clickAt(centreOf("maximizeButton")));
        QTRY_VERIFY_WITH_TIMEOUT(maximisedAtoms(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(chrome()->maximized(), 5000);
        QQuickItem* middle = item("maximizeButton");
        QCOMPARE(middle->property("tooltip").toString(), QString("Restore"));
        QTest::qWait(300);

        QVERIFY(clickAt(centreOf("minimizeButton")));
        QTRY_VERIFY_WITH_TIMEOUT(_x.netState(windowId()).contains("_NET_WM_STATE_HIDDEN"), 5000);
        QTest::qWait(300);
        QVERIFY(_x.xdotool({"windowactivate", windowId()}));
        QTRY_VERIFY_WITH_TIMEOUT(!_x.netState(windowId()).contains("_NET_WM_STATE_HIDDEN"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(maximisedAtoms(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(_qml.window()->width(), 1920, 5000);
        QVERIFY(chrome()->maximized());
        QCOMPARE(middle->property("tooltip").toString(), QString("Restore"));

        // And its Restore still restores.
        QVERIFY(clickAt(centreOf("maximizeButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!_x.netState(windowId()).contains("MAXIMIZED"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(middle->property("tooltip").toString(), QString("Maximize"), 5000);
    }

    // A normal window minimised and brought back stays normal.
    void minimiseButtonOnANormalWindowRestoresItNormal() {
        QVERIFY(clickAt(centreOf("minimizeButton")));
        QTRY_VERIFY_WITH_TIMEOUT(_x.netState(windowId()).contains("_NET_WM_STATE_HIDDEN"), 5000);
        QTest::qWait(300);
        QVERIFY(_x.xdotool({"windowactivate", windowId()}));
        QTRY_VERIFY_WITH_TIMEOUT(!_x.netState(windowId()).contains("_NET_WM_STATE_HIDDEN"), 5000);
        QTest::qWait(300);
        QVERIFY(!_x.netState(windowId()).contains("MAXIMIZED"));
        QCOMPARE(_qml.window()->width(), 800);
        QCOMPARE(item("maximizeButton")->property("tooltip").toString(), QString("Maximize"));
    }
};

int main(int argc, char** argv) {
    // The display and its window manager come before the application, which
    // connects to it.
    XSession x;
    if (!x.start()) {
        qCritical("Xvfb and openbox must start");
        return 1;
    }
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestWindowEdgesX11 test(x);
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_edges_x11.moc"
