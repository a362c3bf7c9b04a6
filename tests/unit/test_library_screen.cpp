#include "library/database.h"
#include "library/library_service.h"
#include "state/app_state.h"
#include "state/settings_store.h"
#include "test_env.h"
#include "utils/service_registry.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <sqlite3.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

// The library screen in a real window over a library of 20,000 tracks:
// where the table stands after the user changes the search.
class TestLibraryScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickItem> _top;

    // Song 1 .. Song 20000; every seventh by the artist Septet.
    void makeLibrary() {
        const QString file = TestEnv::root() + "/library-screen.sqlite";
        QFile::remove(file);
        {
            AppDatabase db(file);
            db.open();
            const char* sql =
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "INSERT INTO tracks (path, title, artist) SELECT '/m/' || i || '.mp3', 'Song ' || i, "
                "CASE WHEN i % 7 = 0 THEN 'Septet' ELSE 'Band ' || (i % 50) END FROM n;";
            QCOMPARE(sqlite3_exec(db.connection().handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
        }
        auto* db = new AppDatabase(file);
        auto* library = new LibraryService(db);
        db->setParent(library);
        ServiceRegistry::set<LibraryService>(library);
        QTRY_VERIFY_WITH_TIMEOUT(library->isLoaded(), 20000);
        QCOMPARE(library->trackCount(), 20000);
    }

    void show() {
        _window = std::make_unique<QQuickWindow>();
        _window->resize(1200, 800);
        _engine = std::make_unique<QQmlEngine>();
        _engine->addImportPath("qrc:/");
        QQmlComponent component(_engine.get());
        component.setData("import QtQuick\nimport Sonavell\nLibrary { width: 1200; height: 800 }",
                          QUrl("inline:library.qml"));
        QTRY_VERIFY(component.status() != QQmlComponent::Loading);
        _top.reset(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(_top, qPrintable(component.errorString()));
        _top->setParentItem(_window->contentItem());
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        _window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    }

    // Keys as typed, "\b" for Backspace.
    void type(const QString& text) {
        for (const QChar c : text) {
            if (c == QLatin1Char('\b'))
                QTest::keyClick(_window.get(), Qt::Key_Backspace);
            else
                QTest::keyClick(_window.get(), c.toLatin1());
        }
    }

    QQuickItem* list() const { return _top->findChild<QQuickItem*>("rowList"); }
    // The display position of the row at the list's top edge.
    int topRow() const {
        QQuickItem* l = list();
        int at = -1;
        QMetaObject::invokeMethod(l, "indexAt", Q_RETURN_ARG(int, at), Q_ARG(qreal, 10),
                                  Q_ARG(qreal, l->property("contentY").toReal() + 1));
        return at;
    }
    QString keyAtTop() const {
        QQuickItem* l = list();
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(l, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(qreal, 10),
                                  Q_ARG(qreal, l->property("contentY").toReal() + 1));
        return row ? row->property("key").toString() : QString();
    }

private slots:
    void initTestCase() { SettingsStore().clear(); }
    void cleanup() {
        ServiceRegistry::get<AppState>()->setLibrarySearchQuery({});
        _top.reset();
        _engine.reset();
        _window.reset();
        ServiceRegistry::reset();
    }

    // Scrolled to row 15,000, the user types a query that narrows (or, the
    // second time, replaces) the rows: the list shows its first result at
    // the top, wherever it stood.
    void newQueryShowsTheResultsFromTheTop_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("topKey");
        QTest::newRow("narrowing") << "" << "septet" << "/m/7.mp3";
        QTest::newRow("one letter more") << "sep" << "t" << "/m/7.mp3";
        QTest::newRow("another query") << "band 4" << "\b\b\b\b\b\bsong 19" << "/m/19.mp3";
    }
    void newQueryShowsTheResultsFromTheTop() {
        QFETCH(QString, first);
        QFETCH(QString, typed);
        QFETCH(QString, topKey);
        makeLibrary();
        show();
        QQuickItem* field = _top->findChild<QQuickItem*>("searchInput");
        QVERIFY(field);
        QMetaObject::invokeMethod(field, "forceFocus");
        QTRY_VERIFY(field->property("inputFocused").toBool());
        if (!first.isEmpty())
            type(first);
        QQuickItem* l = list();
        QTRY_VERIFY(l->property("count").toInt() > 15000 || !first.isEmpty());
        // Far down: row 15,000 of the unsearched list, or the last rows of
        // a first query's.
        const int count = l->property("count").toInt();
        QVERIFY(count > 100);
        const int target = std::min(15000, count - 40);
        l->setProperty("contentY", l->property("originY").toReal() + target * 26.0);
        QTRY_COMPARE(topRow(), target);

        type(typed);
        QTRY_COMPARE(keyAtTop(), topKey);
        QCOMPARE(topRow(), 0);
        QCOMPARE(l->property("contentY").toReal(), l->property("originY").toReal());
    }
};

QTEST_MAIN(TestLibraryScreen)
#include "test_library_screen.moc"
