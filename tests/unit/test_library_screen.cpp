#include "library/library_service.h"
#include "qml_window.h"
#include "seeded_library.h"
#include "state/app_state.h"
#include "state/settings_store.h"
#include "utils/service_registry.h"

#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

// The library screen in a real window over a library of 20,000 tracks:
// where the table stands after the user changes the search.
class TestLibraryScreen : public QObject {
    Q_OBJECT

    SeededLibrary _seeded;
    QmlWindow _scene;

    // Song 1 .. Song 20000; every seventh by the artist Septet. The app-wide
    // library is this one.
    void makeLibrary() {
        QVERIFY(_seeded.open(
            "library-screen.sqlite",
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
            "INSERT INTO tracks (path, title, artist) SELECT '/m/' || i || '.mp3', 'Song ' || i, "
            "CASE WHEN i % 7 = 0 THEN 'Septet' ELSE 'Band ' || (i % 50) END FROM n;"));
        QCOMPARE(_seeded.service->trackCount(), 20000);
        ServiceRegistry::set<LibraryService>(_seeded.service.release());
    }

    void show() {
        const QString error = _scene.show("import QtQuick\nimport Sonavell\nLibrary { width: 1200; height: 800 }",
                                          {1200, 800});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Keys as typed, "\b" for Backspace.
    void type(const QString& text) {
        for (const QChar c : text) {
            if (c == QLatin1Char('\b'))
                QTest::keyClick(_scene.window(), Qt::Key_Backspace);
            else
                QTest::keyClick(_scene.window(), c.toLatin1());
        }
    }

    QQuickItem* list() const { return _scene.top()->findChild<QQuickItem*>("rowList"); }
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
        _scene.close();
        // The library first, then its database.
        ServiceRegistry::reset();
        _seeded.close();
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
        QQuickItem* field = _scene.top()->findChild<QQuickItem*>("searchInput");
        QVERIFY(field);
        QMetaObject::invokeMethod(field, "forceFocus");
        QTRY_VERIFY(field->property("inputFocused").toBool());
        AppState* app = ServiceRegistry::get<AppState>();
        if (!first.isEmpty()) {
            type(first);
            // The field hands its text on after a pause.
            QTRY_COMPARE(app->librarySearchQuery(), first);
        }
        QQuickItem* l = list();
        // The rows the first query keeps, laid out: scrolled before that,
        // the list would stand in rows the query then takes away.
        QTRY_VERIFY(first.isEmpty() ? l->property("count").toInt() == 20000 : l->property("count").toInt() < 20000);
        QTRY_COMPARE(l->property("contentHeight").toReal(), l->property("count").toInt() * 26.0);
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
