#include "widgets/app_theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSvgRenderer>
#include <QTest>

class TestAppTheme : public QObject {
    Q_OBJECT
private slots:
    void bundledFontsRegister() {
        QCOMPARE(AppTheme::baseFont(), QString("Inter"));
        QCOMPARE(AppTheme::monoFont(), QString("Space Mono"));
        QVERIFY(QFontDatabase::families().contains("Inter"));
        QVERIFY(QFontDatabase::families().contains("Space Mono"));
    }

    void namedIconsAreBundled_data() {
        QTest::addColumn<QString>("asset");
        for (const char* a :
             {"controlbar/fullscreen", "controlbar/fullscreen_exit", "controlbar/graphic_eq", "controlbar/headphones",
              "controlbar/picture_in_picture_alt", "controlbar/repeat", "controlbar/repeat_one", "controlbar/shuffle",
              "controlbar/subtitles", "controlbar/volume_off", "controlbar/volume_up", "titlebar/chevron_down",
              "titlebar/close", "titlebar/library_closed", "titlebar/library_opened", "titlebar/maximize",
              "titlebar/minimize", "titlebar/restore", "titlebar/settings", "titlebar/sidebar_closed",
              "titlebar/sidebar_opened", "ui/add_link", "ui/arrow_menu_open", "ui/check", "ui/chevron_left",
              "ui/chevron_line_up", "ui/close", "ui/cloud", "ui/collapse_all", "ui/delete", "ui/drag_indicator",
              "ui/drive_file_rename", "ui/error", "ui/favorite", "ui/info_outline", "ui/music_note",
              "ui/playlist_closed", "ui/playlist_opened", "ui/plus", "ui/queue_music", "ui/skip_next",
              "ui/videocam"})
            QTest::newRow(a) << QString(":/assets/icons/%1.svg").arg(a);
        QTest::newRow("logo") << QString(":/assets/images/logo.svg");
    }
    void namedIconsAreBundled() {
        QFETCH(QString, asset);
        QVERIFY(QFile::exists(asset));
        QSvgRenderer svg(asset);
        QVERIFY(svg.isValid());
    }
};

QTEST_MAIN(TestAppTheme)
#include "test_app_theme.moc"
