/*
 * Checks that Utilities::copyText puts exactly the given string on the system clipboard as plain
 * text only, with no HTML, URL or image form, for a table of awkward strings. It also checks that
 * QML reaches the same call through the Sonavell module.
 */
#include "utils/utilities.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

class TestCopyText : public QObject {
    Q_OBJECT

    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }

private slots:
    // Each case starts from other text on the clipboard, so the empty-string row passes only if
    // copyText really replaced what was there.
    void init() { clipboard()->setText(QStringLiteral("left over")); }

    void copiesPlainText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("path") << "/home/me/Music/Song.flac";
        QTest::newRow("stream URL") << "https://example.org/live?id=7&x=%20";
        QTest::newRow("markup stays text") << "<b>Loud</b> &amp; <i>Clear</i>";
        QTest::newRow("non-Latin and emoji") << QString::fromUtf8("Sigur Rós – Hoppípolla 🎵 東京");
        QTest::newRow("several lines") << "first\nsecond\r\nthird";
        QTest::newRow("surrounding blanks kept") << "  padded title  ";
        QTest::newRow("empty") << "";
    }
    void copiesPlainText() {
        QFETCH(QString, text);
        Utilities::copyText(text);
        QCOMPARE(clipboard()->text(), text);
        // The clipboard must hold the string as text alone; markup or a URL in it must not add an
        // HTML or URL form.
        const QMimeData* data = clipboard()->mimeData();
        QVERIFY(data);
        QVERIFY(!data->hasHtml());
        QVERIFY(!data->hasUrls());
        QVERIFY(!data->hasImage());
    }

    // Screens call it as Utilities.copyText(...) from a menu's action.
    void copiesFromQml() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQml
import Sonavell
QtObject { Component.onCompleted: Utilities.copyText("Copied from a menu") }
)",
                          QUrl(QStringLiteral("inline:copy.qml")));
        // A component whose imports come from qrc may load asynchronously, so the test waits until
        // it leaves Loading before calling create().
        QTRY_VERIFY(component.status() != QQmlComponent::Loading);
        std::unique_ptr<QObject> object(component.create());
        // On failure the message is the component's error text, such as an import that did not
        // resolve.
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(clipboard()->text(), QStringLiteral("Copied from a menu"));
    }
};

QTEST_MAIN(TestCopyText)
#include "test_copy_text.moc"
