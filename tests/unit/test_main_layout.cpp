#include "shell/global_key_handlers.h"
#include "state/app_state.h"
#include "state/settings_store.h"
#include "test_env.h"
#include "utils/service_registry.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

// The whole main module's first frame under a loaded machine's software
// rendering can take several seconds before the window is shown and active.
constexpr int windowWaitMs = 20000;

// The main module in a real window.
class TestMainLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SettingsStore().clear(); }

    // The key rule in a real window: consumed keys still reach the focused
    // item; the real focus, not a stale flag, decides whether a search field
    // has it.
    void keysInARealWindow() {
        AppState* state = ServiceRegistry::get<AppState>();
        if (state->searchOpen())
            state->closeSearch();
        if (!state->libraryVisible())
            state->toggleLibrary();
        QQuickWindow window;
        window.resize(800, 600);
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Sonavell
Item {
    width: 800; height: 600
    property int downs: 0
    MainModule { anchors.fill: parent }
    Item {
        objectName: "table"
        Keys.onDownPressed: parent.downs++
    }
    TextInput { objectName: "field"; property bool searchField: true }
}
)", QUrl("inline:keys.qml"));
        QTRY_VERIFY(component.status() != QQmlComponent::Loading);
        std::unique_ptr<QQuickItem> top(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(top, qPrintable(component.errorString()));
        top->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, windowWaitMs));
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window, windowWaitMs));

        auto* table = top->findChild<QQuickItem*>("table");
        table->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_Down);
        QCOMPARE(top->property("downs").toInt(), 1);
        QVERIFY(!state->searchOpen());

        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(state->searchOpen());
        // Ctrl+F gave the library's field the focus: the first Escape is the
        // field's own (it gives the focus up), the next closes the search.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(state->searchOpen());
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!state->searchOpen());

        state->toggleVideoFullscreen();
        auto* field = top->findChild<QQuickItem*>("field");
        field->forceActiveFocus();
        state->setSearchFocused(true);
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(state->videoFullscreen()); // the field has it
        // The field goes without clearing the flag.
        delete field;
        table->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!state->videoFullscreen());
        state->setSearchFocused(false);
    }

    // Ctrl+F runs every window-wide handler (here one that, like a search
    // bar's, takes the focus for its field) and never reaches the focused
    // field itself; twice toggles the search twice and the field keeps it.
    void ctrlFReachesEveryHandlerButNotTheField() {
        AppState* state = ServiceRegistry::get<AppState>();
        if (state->searchOpen())
            state->closeSearch();
        QQuickWindow window;
        window.resize(800, 600);
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Sonavell
Item {
    width: 800; height: 600
    property int fieldKeys: 0
    MainModule { anchors.fill: parent }
    Item { objectName: "table"; focus: true }
    TextInput {
        objectName: "field"
        property bool searchField: true
        Keys.onPressed: (event) => { if (event.key === Qt.Key_F) parent.fieldKeys++ }
    }
}
)", QUrl("inline:ctrlf.qml"));
        QTRY_VERIFY(component.status() != QQmlComponent::Loading);
        std::unique_ptr<QQuickItem> top(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(top, qPrintable(component.errorString()));
        top->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, windowWaitMs));
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window, windowWaitMs));

        auto* field = top->findChild<QQuickItem*>("field");
        int barSaw = 0;
        GlobalKeyHandlers* handlers = GlobalKeyHandlers::of(&window);
        const int bar = handlers->add([&](const QKeyEvent& e) {
            const bool ctrlF = e.type() == QEvent::KeyPress && !e.isAutoRepeat() && e.key() == Qt::Key_F &&
                               e.modifiers().testFlag(Qt::ControlModifier);
            if (!ctrlF)
                return GlobalKeyHandlers::Verdict{};
            ++barSaw;
            field->forceActiveFocus();
            return GlobalKeyHandlers::Verdict{true, false};
        });
        top->findChild<QQuickItem*>("table")->forceActiveFocus();

        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(state->searchOpen());
        QCOMPARE(barSaw, 1);
        QVERIFY(field->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!state->searchOpen());
        QCOMPARE(barSaw, 2);
        QVERIFY(field->hasActiveFocus());
        QCOMPARE(top->property("fieldKeys").toInt(), 0);
        // A plain F is the field's.
        QTest::keyClick(&window, Qt::Key_F);
        QCOMPARE(top->property("fieldKeys").toInt(), 1);
        handlers->remove(bar);
    }
};

QTEST_MAIN(TestMainLayout)
#include "test_main_layout.moc"
