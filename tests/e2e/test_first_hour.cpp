// A user's first hour with the real program, one step after another: the
// test starts the `sonavell` binary under its own X display, window manager
// and session bus, drives it only with the pointer, the keyboard and desktop
// drops, and observes it through the system media controls, the settings
// file, the library database and the screen. Every step needs the ones
// before it; once one fails, the later steps are skipped.
//
// Set SONAVELL_JOURNEY_SHOTS to a folder to keep a screenshot of each step.
#include "library_probe.h"
#include "media_tree.h"
#include "state/settings_store.h"
#include "test_env.h"
#include "x_session.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "shell/file_channel.h"

#include <mpv/client.h>

#include <clocale>
#include <memory>


// Waits in wall-clock time. The QTRY macros count 50 ms per try whatever
// the try costs, and one look at this program (a screen grab, a bus call)
// can take a second on a loaded machine.
#define WAIT_VERIFY(expr, timeoutMs) QVERIFY2(QTest::qWaitFor([&] { return bool(expr); }, timeoutMs), #expr)
#define WAIT_COMPARE(actual, expected, timeoutMs)                                     \
    do {                                                                              \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, timeoutMs);     \
        QCOMPARE(actual, expected);                                                   \
    } while (false)

namespace {

// The main window's layout, in window pixels, with a fresh store: the sizes
// the screens are built with and the stored panel sizes' defaults.
namespace layout {
constexpr int windowWidth = 800, windowHeight = 600;
constexpr int titleBar = 30;
constexpr int controlBar = 56;       // the transport row, 12 px in from both sides
constexpr int controlMargin = 12;
constexpr int infoBar = 130;         // stored default
constexpr int queueWidth = 280;      // the queue panel at the right
constexpr int dockedLibrary = 300;   // the docked library above the media bar
constexpr int playlistPanel = 180;   // the library's playlist panel at its left
constexpr int topBar = 35, tableHeader = 31, tableRow = 26;
constexpr int miniWidth = 320, miniHeight = 64;  // the audio mini player
constexpr int panelRow = 29;
constexpr int menuPadding = 4, menuRow = 28;      // the table's row menu
constexpr int metadataDialogWidth = 560;
constexpr int dialogTitleBar = 12 + 15 + 12 + 1;  // padding, 12-px bold title, padding, rule
constexpr int fieldHeight = 28;         // a playlist panel row: 7 px, a line, 7 px
constexpr int queueHeader = 35, queueSearchRow = 30, queueRow = 21;
// Default visible columns before TITLE: "#" (40).
constexpr int numberColumn = 40, titleColumn = 220;
// The "More options" menu: 180-px panel, 32-px rows.
constexpr int popoverWidth = 180, popoverRow = 32;
// The settings card: heading, tab row, 16-px margins around its column,
// and the footer with DONE at its right.
constexpr int cardWidth = 640, cardHeight = 548;
constexpr int cardHeader = 40, cardTabs = 34, cardFooter = 49;
constexpr int cardColumn = cardWidth - 32, cardColumnRight = 16 + cardColumn;
constexpr int audioTabX = 108, doneX = 596; // centres, from the card's left edge
// Below the tab row: the GENERAL tab's crossfade check box and slider, the
// AUDIO tab's DEVICE drop-down (its 20-px menu rows 2 px below it).
constexpr int crossfadeToggleY = 149, crossfadeSliderY = 192;
constexpr int deviceFieldY = 148, dropdownHeight = 23, dropdownRow = 20;
constexpr QRgb fieldColour = 0xFF212121, menuColour = 0xFF1B1B1B;
// The audio control row, left to right: previous (32), play (44), next (32),
// a 10-px gap, shuffle and repeat (22 each), 6 px between controls.
constexpr int previousCentre = controlMargin + 16;
constexpr int playCentre = controlMargin + 32 + 6 + 22;
constexpr int nextCentre = controlMargin + 32 + 6 + 44 + 6 + 16;
constexpr int repeatCentre = nextCentre + 16 + 6 + 10 + 6 + 22 + 6 + 11;
} // namespace layout

struct Track {
    QString folder, title, artist, album;
};

// Forty titles in two sub-folders; only one holds a "z", so typing "zephyr"
// finds exactly one track.
const QStringList dawnTitles{"Amber",   "Birch",  "Cinder", "Delta",  "Ember",   "Fjord",   "Glacier",
                             "Harbor",  "Iris",   "Juniper", "Kestrel", "Lantern", "Meadow", "Nectar",
                             "Orchid",  "Pebble", "Quill",  "Russet", "Saffron", "Zephyr"};
const QStringList duskTitles{"Thistle", "Umber", "Velvet", "Willow", "Xylem",  "Yarrow", "Aspen",
                             "Bramble", "Cobalt", "Dune",   "Echo",   "Fern",   "Garnet", "Heron",
                             "Indigo",  "Jasper", "Kelp",   "Lichen", "Marble", "Nimbus"};

// Willow and Xylem follow each other in the Dusk folder, and so in the queue.
const QStringList shortTitles{"Willow", "Xylem"};
constexpr int shortSeconds = 9;

bool runFfmpeg(const QStringList& args) {
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    return ff.waitForFinished(120000) && ff.exitStatus() == QProcess::NormalExit && ff.exitCode() == 0;
}

// How far a pixel is from a colour: the largest channel difference.
int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

class TestFirstHour : public QObject {
    Q_OBJECT

    XSession _x;
    QProcess _bus;
    QString _busAddress;
    std::unique_ptr<QProcess> _player;
    QString _window;
    QString _music;  // the folder the user drops: Dawn/, Dusk/ and a video
    QString _video;
    QMap<QString, QString> _titleOfPath;
    bool _failed = false;
    // Where the label of the audio device chosen in the settings ends.
    int _chosenDeviceRight = -1;
    int _shot = 0;

    // ---------------------------------------------------------------- player

    // Starts the program and waits until its window is up; returns what did
    // not happen, or nothing.
    QString startPlayer() {
        _player = std::make_unique<QProcess>();
        QProcessEnvironment env = _x.environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _busAddress);
        _player->setProcessEnvironment(env);
        _player->setProcessChannelMode(QProcess::ForwardedChannels);
        _player->start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), {});
        if (!_player->waitForStarted(10000))
            return QStringLiteral("the program did not start");
        _window = _x.waitForWindow(QStringLiteral("Sonavell"), 60000).value_or(QString());
        _geometryAge.invalidate();
        _loadedAge.invalidate();
        if (_window.isEmpty())
            return QStringLiteral("no window");
        // The start-up step settles the first geometry.
        if (!QTest::qWaitFor([this] { return geometry().width >= layout::windowWidth; }, 30000))
            return QStringLiteral("the window stayed at %1 px").arg(geometry().width);
        if (!activate())
            return QStringLiteral("the window could not be activated");
        return {};
    }

    bool activate() { return bool(_x.xdotool({"windowactivate", "--sync", _window}, 10000)); }

    void killPlayer() {
        if (_player && _player->state() != QProcess::NotRunning) {
            _player->kill();
            _player->waitForFinished(5000);
        }
    }

    // The window's geometry and whether a track is loaded are read from
    // outside (xdotool, the media controls), which is slow; a reading is
    // reused for a quarter of a second.
    XSession::Geometry geometry() const {
        if (!_geometryAge.isValid() || _geometryAge.elapsed() > 250) {
            _geometry = _x.geometry(_window).value_or(XSession::Geometry{});
            _geometryAge.start();
        }
        return _geometry;
    }
    bool trackLoaded() const {
        if (!_loadedAge.isValid() || _loadedAge.elapsed() > 250) {
            _loaded = !mprisTitle().isEmpty();
            _loadedAge.start();
        }
        return _loaded;
    }
    mutable XSession::Geometry _geometry;
    mutable QElapsedTimer _geometryAge;
    mutable bool _loaded = false;
    mutable QElapsedTimer _loadedAge;

    // A window point in screen coordinates.
    QPoint at(int x, int y) const {
        const auto g = geometry();
        return {g.x + x, g.y + y};
    }
    bool click(int x, int y, int count = 1, int button = 1) {
        const QPoint p = at(x, y);
        return _x.click(p.x(), p.y(), button, count);
    }
    bool drag(int x, int y, int dx, int dy) {
        const QPoint p = at(x, y);
        return _x.drag(p.x(), p.y(), dx, dy);
    }

    // ---------------------------------------------------------------- layout

    int width() const { return geometry().width; }
    int height() const { return geometry().height; }
    int queueWidth() const { return std::clamp(stored("queuePanelWidth", layout::queueWidth).toInt(), 150, 500); }
    int queueLeft() const { return width() - queueWidth(); }
    // The info bar above the control row shows the loaded track, and takes no
    // space while none is loaded (as at a first start).
    int mediaBarTop() const {
        return height() - layout::controlBar - (trackLoaded() ? layout::infoBar : 0);
    }
    // The docked library keeps at least 100 px of its column for the content
    // area above it.
    int libraryTop() const {
        const int column = mediaBarTop() - layout::titleBar;
        return mediaBarTop() - std::min(layout::dockedLibrary, std::max(100, column - 100));
    }
    int tableLeft() const { return layout::playlistPanel; }
    int tableHeaderY() const { return libraryTop() + 1 + layout::topBar + layout::tableHeader / 2; }
    int tableRowY(int row) const {
        return libraryTop() + 1 + layout::topBar + layout::tableHeader + row * layout::tableRow + layout::tableRow / 2;
    }
    int queueRowY(int row) const {
        return layout::titleBar + layout::queueHeader + layout::queueSearchRow + row * layout::queueRow +
               layout::queueRow / 2;
    }
    int controlY() const { return height() - layout::controlBar / 2; }

    // ---------------------------------------------------------------- observing

    static QVariant stored(const QString& key, const QVariant& fallback = {}) {
        SettingsStore store;
        return store.contains(key) ? store.value(key) : fallback;
    }

    QDBusMessage mprisCall(const QString& interface, const QString& method, const QVariantList& args = {}) const {
        QDBusConnection bus = QDBusConnection::connectToBus(_busAddress, QStringLiteral("journey"));
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.sonavell"),
                                                        QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
        m.setArguments(args);
        return bus.call(m, QDBus::Block, 5000);
    }
    QVariant mprisProperty(const char* name) const {
        const QDBusMessage r =
            mprisCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                      {QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromLatin1(name)});
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return {};
        return r.arguments().first().value<QDBusVariant>().variant();
    }
    QString mprisTitle() const {
        const QVariant metadata = mprisProperty("Metadata");
        if (!metadata.canConvert<QDBusArgument>())
            return {};
        QVariantMap map;
        metadata.value<QDBusArgument>() >> map;
        return map.value(QStringLiteral("xesam:title")).toString();
    }
    QString status() const { return mprisProperty("PlaybackStatus").toString(); }
    qint64 positionMs() const { return mprisProperty("Position").toLongLong() / 1000; }

    QImage screen() {
        const auto g = geometry();
        QImage shot = _x.screenshot(g.x, g.y, g.width, g.height);
        if (const QString dir = qEnvironmentVariable("SONAVELL_JOURNEY_SHOTS"); !dir.isEmpty() && !shot.isNull())
            shot.save(QStringLiteral("%1/%2-%3.png").arg(dir).arg(++_shot, 2, 10, QChar(u'0')).arg(
                QString::fromLatin1(QTest::currentTestFunction())));
        return shot;
    }
    // The pixels of a window rectangle that stand out from the colour
    // around them (text, icons, rules), out of the rectangle's area.
    int inkIn(const QImage& shot, const QRect& windowRect, QRgb background) const {
        int ink = 0;
        for (int y = windowRect.top(); y <= windowRect.bottom(); ++y)
            for (int x = windowRect.left(); x <= windowRect.right(); ++x)
                if (shot.valid(x, y) && distance(shot.pixel(x, y), background) > 40)
                    ++ink;
        return ink;
    }
    // The right end of what is drawn in a window rectangle, or -1.
    int textRight(const QImage& shot, const QRect& windowRect, QRgb background) const {
        for (int x = windowRect.right(); x >= windowRect.left(); --x)
            if (inkIn(shot, {x, windowRect.top(), 1, windowRect.height()}, background) > 0)
                return x;
        return -1;
    }
    static QRgb pixel(const QImage& shot, int x, int y) { return shot.valid(x, y) ? shot.pixel(x, y) : 0; }
    // Table rows that show text in their TITLE cell.
    int tableRowsWithText(const QImage& shot, int rows) const {
        int count = 0;
        for (int r = 0; r < rows; ++r) {
            const QRect title(tableLeft() + layout::numberColumn + 8, tableRowY(r) - 6, layout::titleColumn - 16, 12);
            if (inkIn(shot, title, 0xFF1B1B1B) > 10)
                ++count;
        }
        return count;
    }
    // The queue header's "QUEUE" is drawn in the accent: its brightest pixel.
    QRgb brightestQueueLabel(const QImage& shot) const {
        QRgb best = 0;
        for (int y = layout::titleBar + 10; y < layout::titleBar + layout::queueHeader - 10; ++y)
            for (int x = queueLeft() + 6; x < queueLeft() + 60; ++x)
                if (qGray(pixel(shot, x, y)) > qGray(best))
                    best = pixel(shot, x, y);
        return best;
    }
    // Whether a queue row carries the current row's accent rule at its left.
    bool queueRowMarkedCurrent(const QImage& shot, int row) const {
        for (int x = queueLeft(); x < queueLeft() + 6; ++x)
            if (qGray(pixel(shot, x, queueRowY(row))) > 140)
                return true;
        return false;
    }

    // Presses the next button once and waits until the media controls show
    // another track; returns what went wrong, or nothing. A loaded machine
    // can lose a click, and a second one would skip two tracks, so the press
    // is repeated only when the first provably did nothing: after a long
    // wait the same track still plays, further on than before the press.
    QString pressNext() {
        const QString before = mprisTitle();
        if (before.isEmpty() || status() != QStringLiteral("Playing"))
            return QStringLiteral("nothing plays before the press");
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const qint64 positionBefore = positionMs();
            if (!click(layout::nextCentre, controlY()))
                return QStringLiteral("xdotool failed");
            if (QTest::qWaitFor([&] { return mprisTitle() != before; }, 20000))
                return {};
            const qint64 positionAfter = positionMs();
            if (mprisTitle() != before || status() != QStringLiteral("Playing") ||
                positionAfter <= positionBefore)
                return QStringLiteral("the press changed something else: %1, %2, %3 ms after %4 ms")
                    .arg(mprisTitle(), status())
                    .arg(positionAfter)
                    .arg(positionBefore);
            qWarning("the next button's press was lost; pressing again");
        }
        return QStringLiteral("two presses of next left %1 playing").arg(before);
    }

    // ---------------------------------------------------------------- settings

    // The title bar's "More options" button: left of the library and queue
    // buttons (30 px each) and 8 px from the three 40-px window buttons.
    int moreButtonX() const { return width() - 3 * 40 - 8 - 2 * 30 - 15; }
    // The settings card, centred in the window below the title bar.
    int cardLeft() const { return (width() - layout::cardWidth) / 2; }
    int cardTop() const { return layout::titleBar + (height() - layout::titleBar - layout::cardHeight) / 2; }
    int cardBodyTop() const { return cardTop() + layout::cardHeader + 1 + layout::cardTabs + 1; }
    // The crossfade slider's point for a whole number of seconds (1 to 10):
    // the slider starts 8 px left of the column, leaves 26 px for its value
    // at the right, and its 10-px handle travels inside 6 px of padding.
    int crossfadeSliderX(int seconds) const {
        const int left = cardLeft() + 16 - 8 + 6 + 5;
        const int travel = layout::cardColumn - 26 - 12 - 10;
        return left + (seconds - 1) * travel / 9;
    }
    // "More options" in the title bar opens its menu; Settings is the first
    // row. The card opens on the GENERAL tab.
    bool openSettingsCard() {
        if (!click(moreButtonX(), layout::titleBar / 2))
            return false;
        const QRect firstRow(moreButtonX() + 15 - layout::popoverWidth + 8, layout::titleBar + 8,
                             layout::popoverWidth - 16, layout::popoverRow - 16);
        // The row's icon and text on the panel's grey, which the black
        // content area below it does not have.
        const auto menuShown = [&] {
            const QImage shot = screen();
            return inkIn(shot, firstRow, 0xFF1B1B1B) > 20 &&
                   distance(pixel(shot, firstRow.right() - 4, firstRow.center().y()), 0xFF1B1B1B) <= 4;
        };
        if (!QTest::qWaitFor(menuShown, 10000))
            return false;
        if (!click(firstRow.center().x(), layout::titleBar + layout::popoverRow / 2))
            return false;
        return QTest::qWaitFor([this] { return cardShown(screen()); }, 10000);
    }
    bool clickAudioTab() {
        return click(cardLeft() + layout::audioTabX, cardTop() + layout::cardHeader + layout::cardTabs / 2);
    }
    bool closeSettingsCard() {
        return click(cardLeft() + layout::doneX, cardTop() + layout::cardHeight - layout::cardFooter / 2) &&
               QTest::qWaitFor([this] { return !cardShown(screen()); }, 10000);
    }
    QRect deviceFieldRect() const {
        return {cardLeft() + 16, cardBodyTop() + layout::deviceFieldY, layout::cardColumn,
                layout::dropdownHeight};
    }
    // The right end of the text at the left of a field or menu row, within
    // its first 300 px: the pointer, which the screen grabs show, is kept
    // further right.
    int leftTextRight(const QImage& shot, const QRect& r, QRgb background) const {
        return textRight(shot, {r.left() + 4, r.top(), 300, r.height()}, background);
    }
    // The card's "SETTINGS" heading over its dark face, and the dimmed
    // window around it.
    bool cardShown(const QImage& shot) const {
        const QRgb face = pixel(shot, cardLeft() + 30, cardTop() + layout::cardHeader / 2 + 12);
        return inkIn(shot, {cardLeft() + 16, cardTop() + 14, 80, 12}, 0xFF1B1B1B) > 20 &&
               distance(face, 0xFF1B1B1B) <= 4 && distance(pixel(shot, 4, cardTop() + 200), 0xFF1B1B1B) > 6;
    }
    // The devices libmpv offers with the null driver in this home: the
    // program's card must show the same list, taken from its player.
    static QList<QPair<QString, QString>> playerDevices() {
        QList<QPair<QString, QString>> out;
        // libmpv refuses to start under a locale with a decimal comma.
        setlocale(LC_NUMERIC, "C");
        mpv_handle* h = mpv_create();
        if (!h)
            return out;
        mpv_set_option_string(h, "ao", "null");
        mpv_set_option_string(h, "vo", "null");
        if (mpv_initialize(h) >= 0) {
            mpv_node list{};
            if (mpv_get_property(h, "audio-device-list", MPV_FORMAT_NODE, &list) >= 0) {
                if (list.format == MPV_FORMAT_NODE_ARRAY)
                    for (int i = 0; i < list.u.list->num; ++i) {
                        const mpv_node& d = list.u.list->values[i];
                        if (d.format != MPV_FORMAT_NODE_MAP)
                            continue;
                        QString name, description;
                        for (int k = 0; k < d.u.list->num; ++k) {
                            const QByteArray key(d.u.list->keys[k]);
                            const mpv_node& v = d.u.list->values[k];
                            if (v.format != MPV_FORMAT_STRING)
                                continue;
                            if (key == "name")
                                name = QString::fromUtf8(v.u.string);
                            else if (key == "description")
                                description = QString::fromUtf8(v.u.string);
                        }
                        out.append({name, description});
                    }
                mpv_free_node_contents(&list);
            }
        }
        mpv_terminate_destroy(h);
        return out;
    }

    // The title bar's close button, at the right end of the bar.
    bool closeWindow() { return click(width() - 20, layout::titleBar / 2); }
    // Closing ends the process at once, with success.
    bool closeAndWait() {
        if (!activate() || !closeWindow())
            return false;
        if (!_player->waitForFinished(5000))
            return false;
        return _player->exitStatus() == QProcess::NormalExit && _player->exitCode() == 0;
    }
    // The search's clear button: right of the 200-px field, left of the
    // expand button, at the right end of the library's top bar.
    int clearSearchX() const { return queueLeft() - 10 - 22 - 8 - 11; }
    int topBarY() const { return libraryTop() + 1 + layout::topBar / 2; }
    // The title column's right edge in the header, where its resize handle is.
    int titleEdgeX() const { return tableLeft() + layout::numberColumn + titleWidth(); }
    static int titleWidth() {
        static const QRegularExpression entry(QStringLiteral("^title:(\\d+)\\.\\d$"));
        for (const QString& e : stored(QStringLiteral("library_table_col_widths")).toStringList())
            if (const auto m = entry.match(e); m.hasMatch())
                return m.captured(1).toInt();
        return layout::titleColumn;
    }

    // ---------------------------------------------------------------- fixture

    bool makeFixture() {
        _music = TestEnv::root() + QStringLiteral("/Music");
        for (const char* folder : {"Dawn", "Dusk"})
            if (!QDir().mkpath(_music + "/" + folder))
                return false;
        const QString dawnCover = _music + "/dawn-cover.png", duskCover = _music + "/dusk-cover.png";
        if (!runFfmpeg({"-f", "lavfi", "-i", "color=c=0xd08030:s=96x96", "-frames:v", "1", dawnCover}) ||
            !runFfmpeg({"-f", "lavfi", "-i", "color=c=0x3050c0:s=96x96", "-frames:v", "1", duskCover}))
            return false;
        struct Job {
            QStringList args;
        };
        QList<Job> jobs;
        for (int side = 0; side < 2; ++side) {
            const QStringList& titles = side == 0 ? dawnTitles : duskTitles;
            const QString folder = side == 0 ? QStringLiteral("Dawn") : QStringLiteral("Dusk");
            for (int i = 0; i < titles.size(); ++i) {
                const QString path =
                    QStringLiteral("%1/%2/%3 %4.mp3").arg(_music, folder).arg(i + 1, 2, 10, QChar(u'0')).arg(titles[i]);
                _titleOfPath.insert(path, titles[i]);
                // Two neighbours are short, so that the crossfade between
                // them is seen in seconds; the counts stay as they are.
                const int seconds = shortTitles.contains(titles[i]) ? shortSeconds : 120;
                const QString tone =
                    QStringLiteral("sine=frequency=%1:duration=%2").arg(220 + 20 * (side * 20 + i)).arg(seconds);
                jobs.append({{"-f", "lavfi", "-i", tone, "-i", side == 0 ? dawnCover : duskCover, "-map", "0:a",
                              "-map", "1", "-c:a", "libmp3lame", "-b:a", "48k", "-ac", "1", "-c:v", "copy",
                              "-id3v2_version", "3", "-disposition:v", "attached_pic", "-metadata",
                              "title=" + titles[i], "-metadata", "artist=" + folder + " Ensemble", "-metadata",
                              "album=" + folder + " Sessions", "-metadata", QStringLiteral("track=%1").arg(i + 1),
                              path}});
            }
        }
        _video = _music + "/clip.mkv";
        jobs.append({{"-f", "lavfi", "-i", "testsrc=duration=20:size=320x180:rate=25", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=20", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                      "yuv420p", "-c:a", "aac", "-shortest", _video}});
        // A few encoders at a time: the machine may have two cores only.
        for (qsizetype start = 0; start < jobs.size(); start += 4) {
            std::vector<std::unique_ptr<QProcess>> running;
            for (qsizetype i = start; i < std::min(jobs.size(), start + 4); ++i) {
                auto p = std::make_unique<QProcess>();
                p->start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + jobs[i].args);
                running.push_back(std::move(p));
            }
            for (auto& p : running)
                if (!p->waitForFinished(120000) || p->exitCode() != 0)
                    return false;
        }
        QFile::remove(dawnCover);
        QFile::remove(duskCover);
        return true;
    }

    QString pathOf(const QString& title) const { return _titleOfPath.key(title); }

    // A queue path's title as the player reports it.
    QString titleAt(int queueIndex) const {
        const QStringList q = LibraryProbe::queue();
        return queueIndex < q.size() ? _titleOfPath.value(q[queueIndex]) : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY2(makeFixture(), "ffmpeg must make the fixture");
        _bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        QVERIFY(_bus.waitForReadyRead(10000));
        _busAddress = QString::fromUtf8(_bus.readLine().trimmed());
        QVERIFY(!_busAddress.isEmpty());
        QVERIFY2(_x.start(), "Xvfb and openbox must start");
        // No sound device here: the output driver is mpv's null one.
        QVERIFY(SettingsStore().setValue(QStringLiteral("audioDriver"), QStringLiteral("null")));
    }
    void init() {
        if (_failed)
            QSKIP("an earlier step failed");
    }
    void cleanup() {
        if (QTest::currentTestFailed())
            _failed = true;
    }
    void cleanupTestCase() {
        killPlayer();
        _x.stop();
        _bus.kill();
        _bus.waitForFinished(3000);
    }

    void step1_firstStartOnAnEmptyLibrary() {
        const QString started = startPlayer();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const auto g = geometry();
        QCOMPARE(g.width, layout::windowWidth);
        QCOMPARE(g.height, layout::windowHeight);
        // Centred on the 1920 x 1080 screen.
        QCOMPARE(g.x, (1920 - layout::windowWidth) / 2);
        QCOMPARE(g.y, (1080 - layout::windowHeight) / 2);
        // Nothing plays (the media controls appear with the first track).
        QVERIFY(status() != QStringLiteral("Playing"));
        QCOMPARE(LibraryProbe::query("SELECT COUNT(*) FROM tracks"), QStringList{"0"});
        QVERIFY(LibraryProbe::queue().isEmpty());

        // The title bar: its dark band with the identity at the left and the
        // window buttons at the right, nothing in between. The first frames
        // may take a while on a loaded machine.
        QImage shot;
        WAIT_VERIFY((shot = screen(), distance(pixel(shot, width() / 2, 20), 0xFF1B1B1B) <= 8 &&
                                                      inkIn(shot, {10, 8, 120, 14}, 0xFF1B1B1B) > 20),
                                 30000);
        QVERIFY(inkIn(shot, {width() - 90, 8, 88, 14}, 0xFF1B1B1B) > 20);
        // The empty table: a header, no rows.
        QVERIFY(inkIn(shot, {tableLeft() + 4, tableHeaderY() - 5, 200, 10}, 0xFF1B1B1B) > 20);
        QCOMPARE(tableRowsWithText(shot, 5), 0);
        // The empty queue says so in the middle of its list, above the
        // 32-px footer.
        const int listMid = (queueRowY(0) + mediaBarTop() - 32) / 2;
        QVERIFY(inkIn(shot, {queueLeft() + 20, listMid - 60, queueWidth() - 40, 120}, 0xFF1B1B1B) > 50);
        QVERIFY(!queueRowMarkedCurrent(shot, 0));
        // The media bar: the transport row with its buttons.
        QVERIFY(inkIn(shot, {layout::previousCentre - 9, controlY() - 9, 18, 18}, pixel(shot, 4, controlY())) > 10);
    }

    void step2_folderDroppedOnAddToLibrary() {
        // Dropped from the desktop onto the docked library.
        const QJsonArray call{width() / 2 - 40, (libraryTop() + mediaBarTop()) / 2, _music};
        QVERIFY(FileChannel::send({{QStringLiteral("dropFiles"), call}}, 5000));
        WAIT_COMPARE(LibraryProbe::query("SELECT COUNT(*) FROM tracks WHERE is_video = 0"),
                                  QStringList{"40"}, 120000);
        WAIT_COMPARE(LibraryProbe::query("SELECT COUNT(*) FROM tracks WHERE is_video = 1"),
                                  QStringList{"1"}, 60000);
        QCOMPARE(LibraryProbe::query("SELECT title FROM tracks WHERE path = '" + pathOf("Zephyr") + "'"),
                 QStringList{"Zephyr"});
        QCOMPARE(LibraryProbe::query("SELECT COUNT(*) FROM tracks WHERE is_video = 0 AND artwork IS NOT NULL"),
                 QStringList{"40"});
        // One playlist per sub-folder with its tracks; the dropped folder
        // itself gets none.
        WAIT_COMPARE(
            LibraryProbe::query("SELECT p.name, COUNT(t.track_path) FROM playlists p JOIN playlist_tracks t ON "
                                "t.playlist_id = p.id GROUP BY p.id ORDER BY p.name"),
            QStringList({"Dawn|20", "Dusk|20"}), 30000);
        // The import does not touch the queue.
        QVERIFY(LibraryProbe::queue().isEmpty());
        // The table fills with rows, and the playlist panel lists the two
        // playlists below its sections.
        WAIT_VERIFY(tableRowsWithText(screen(), 6) == 6, 30000);
    }

    void step3_searchPlaysAndTheQueueFollows() {
        QVERIFY(activate());
        QVERIFY(_x.key({"ctrl+f"}));
        QVERIFY(_x.type(QStringLiteral("zephyr")));
        // The table narrows to the one match before the focus moves into it.
        WAIT_VERIFY(tableRowsWithText(screen(), 3) == 1, 20000);
        QVERIFY(_x.key({"Down", "Return"}));
        WAIT_COMPARE(mprisTitle(), QStringLiteral("Zephyr"), 20000);
        WAIT_COMPARE(status(), QStringLiteral("Playing"), 20000);
        QCOMPARE(LibraryProbe::queue(), QStringList{pathOf("Zephyr")});
        WAIT_VERIFY(queueRowMarkedCurrent(screen(), 0), 10000);

        // The other sub-folder dropped from the desktop onto the queue panel
        // joins the queue after the playing track, which keeps playing.
        const QJsonArray drop{queueLeft() + queueWidth() / 2, queueRowY(4), _music + "/Dusk"};
        QVERIFY(FileChannel::send({{QStringLiteral("dropFiles"), drop}}, 5000));
        WAIT_COMPARE(LibraryProbe::queue().size(), 21, 30000);
        QCOMPARE(LibraryProbe::queue().first(), pathOf("Zephyr"));
        QCOMPARE(titleAt(1), QStringLiteral("Thistle"));
        QCOMPARE(mprisTitle(), QStringLiteral("Zephyr"));

        // The queue panel shows the dropped rows: the window has caught up
        // with the drop before the next button is pressed.
        WAIT_VERIFY(inkIn(screen(), {queueLeft() + 30, queueRowY(1) - 5, queueWidth() - 60, 10}, 0xFF1B1B1B) > 10,
                    20000);
        const QString skipped = pressNext();
        QVERIFY2(skipped.isEmpty(), qPrintable(skipped));
        WAIT_COMPARE(mprisTitle(), QStringLiteral("Thistle"), 20000);
        WAIT_VERIFY(queueRowMarkedCurrent(screen(), 1), 10000);
        QVERIFY(!queueRowMarkedCurrent(screen(), 0));
        // Previous restarts a track that has played 2 s or more, so on a
        // slow machine the first press may only rewind it.
        QVERIFY(click(layout::previousCentre, controlY()));
        WAIT_VERIFY(mprisTitle() == QStringLiteral("Zephyr") || positionMs() < 1500, 20000);
        if (mprisTitle() != QStringLiteral("Zephyr")) {
            QCOMPARE(mprisTitle(), QStringLiteral("Thistle"));
            QVERIFY(click(layout::previousCentre, controlY()));
        }
        WAIT_COMPARE(mprisTitle(), QStringLiteral("Zephyr"), 20000);
        WAIT_COMPARE(status(), QStringLiteral("Playing"), 10000);

        // Repeat cycles off, all, one, off, and each choice is stored.
        QCOMPARE(stored("repeatMode", "off").toString(), QStringLiteral("off"));
        for (const char* mode : {"all", "one", "off", "all"}) {
            QVERIFY(click(layout::repeatCentre, controlY()));
            WAIT_COMPARE(stored("repeatMode").toString(), QString::fromLatin1(mode), 10000);
        }
    }

    void step4_layoutChangesAreStoredAndSurviveARestart() {
        // Back to the whole library.
        QVERIFY(click(clearSearchX(), topBarY()));
        WAIT_VERIFY(tableRowsWithText(screen(), 6) == 6, 20000);

        // A header click sorts by title, a second one turns the order round;
        // the second row tells (unsorted it is Birch).
        const int titleHeaderX = tableLeft() + layout::numberColumn + layout::titleColumn / 2;
        QVERIFY(click(titleHeaderX, tableHeaderY()));
        QVERIFY(click(titleHeaderX, tableRowY(1), 2));
        WAIT_COMPARE(mprisTitle(), QStringLiteral("Aspen"), 20000);
        QVERIFY(click(titleHeaderX, tableHeaderY()));
        QVERIFY(click(titleHeaderX, tableRowY(1), 2));
        WAIT_COMPARE(mprisTitle(), QStringLiteral("Yarrow"), 20000);
        QCOMPARE(LibraryProbe::queue().first(), pathOf("Yarrow"));

        // The title column 60 px wider, from its header edge.
        // A loaded machine may lose the press of the first drag; a user
        // tries again.
        const auto widthsStored = [] { return stored("library_table_col_widths").toStringList().size() == 8; };
        QVERIFY(drag(titleEdgeX() - 2, tableHeaderY(), 60, 0));
        if (!QTest::qWaitFor(widthsStored, 10000))
            QVERIFY(drag(titleEdgeX() - 2, tableHeaderY(), 60, 0));
        WAIT_VERIFY(widthsStored(), 10000);
        const int title = titleWidth();
        QVERIFY2(title >= layout::titleColumn + 40 && title <= layout::titleColumn + 60, qPrintable(QString::number(title)));
        QCOMPARE(stored("library_table_col_ids").toStringList(),
                 QStringList({"#", "title", "artist", "album", "genre", "year", "bpm", "key"}));

        // The queue panel 60 px wider, from its left edge.
        QVERIFY(drag(queueLeft() + 3, (queueRowY(0) + mediaBarTop()) / 2, -60, 0));
        WAIT_VERIFY(stored("queuePanelWidth").toInt() >= layout::queueWidth + 40, 10000);
        const int queue = stored("queuePanelWidth").toInt();
        QVERIFY2(queue <= layout::queueWidth + 60, qPrintable(QString::number(queue)));
        WAIT_VERIFY(queueRowMarkedCurrent(screen(), 0), 10000);

        const QStringList queueBefore = LibraryProbe::queue();
        QVERIFY2(closeAndWait(), "Close must end the program at once");
        const QString started = startPlayer();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QCOMPARE(stored("queuePanelWidth").toInt(), queue);
        QCOMPARE(titleWidth(), title);
        QCOMPARE(LibraryProbe::queue(), queueBefore);
        // The panel opens at its stored width: the queue's rows start at the
        // new left edge, with the last played track marked.
        WAIT_VERIFY(queueRowMarkedCurrent(screen(), 0), 20000);
        // The wider title column moves the artist column's text to the right:
        // nothing is drawn where the artist used to begin.
        const QImage shot = screen();
        const int oldArtistX = tableLeft() + layout::numberColumn + layout::titleColumn + 6;
        const int newArtistX = tableLeft() + layout::numberColumn + title + 6;
        QCOMPARE(inkIn(shot, {oldArtistX, tableRowY(0) - 6, 30, 12}, 0xFF1B1B1B), 0);
        QVERIFY(inkIn(shot, {newArtistX, tableRowY(0) - 6, 30, 12}, 0xFF1B1B1B) > 10);
    }

    void step5_editMetadataKeepsTheTrackPlaying() {
        QVERIFY(activate());
        // After the restart the last track (Yarrow) is back; it plays while
        // another track's tags are rewritten.
        if (status() != QStringLiteral("Playing"))
            QVERIFY(click(layout::playCentre, controlY()));
        WAIT_COMPARE(status(), QStringLiteral("Playing"), 20000);
        QCOMPARE(mprisTitle(), QStringLiteral("Yarrow"));
        // The restarted table is in library order: the second row is Birch.
        const QString path = pathOf("Birch");
        WAIT_VERIFY(tableRowsWithText(screen(), 6) == 6, 20000);
        QVERIFY(click(tableLeft() + layout::numberColumn + 40, tableRowY(1), 1, 3));
        // The row menu: Play, Add to Queue, Play Next | favourite | two
        // playlist entries | Analyze BPM, Analyze Key, Edit Metadata | three
        // file entries | Remove from Library; 28-px rows, 1-px dividers, 4 px
        // of padding, pushed up to stay inside the window.
        constexpr int rows = 13, dividers = 5;
        const int menuHeight = 2 * layout::menuPadding + rows * layout::menuRow + dividers;
        const int menuTop = std::min(tableRowY(1), height() - menuHeight);
        const int editY = menuTop + layout::menuPadding + 8 * layout::menuRow + 3 + layout::menuRow / 2;
        const int menuX = tableLeft() + layout::numberColumn + 40 + 60;
        // The menu is drawn before it takes a click.
        WAIT_VERIFY(inkIn(screen(), {menuX - 40, editY - 6, 100, 12}, 0xFF1B1B1B) > 20, 10000);
        QVERIFY(click(menuX, editY));

        // The dialog, 560 px wide, centred below the title bar over the
        // dimmed screen: its top and bottom borders are rows of border grey
        // across it, as far from the title bar as from the window's bottom.
        const int dialogLeft = (width() - layout::metadataDialogWidth) / 2;
        int dialogTop = -1;
        const auto findTop = [&] {
            const QImage shot = screen();
            const auto rule = [&](int y) {
                for (int x = dialogLeft + 20; x < dialogLeft + layout::metadataDialogWidth - 20; x += 4)
                    if (distance(pixel(shot, x, y), 0xFF2A2A2A) > 6)
                        return false;
                return true;
            };
            for (int y = layout::titleBar; y < height() / 2; ++y) {
                const int bottom = height() - 1 - (y - layout::titleBar);
                if (rule(y) && (rule(bottom) || rule(bottom - 1) || rule(bottom + 1))) {
                    dialogTop = y;
                    return true;
                }
            }
            return false;
        };
        WAIT_VERIFY(findTop(), 20000);
        // The title field: the first field, right of the 140-px artwork box
        // and the 64-px label, below the dialog's title bar and 12 px of
        // padding.
        const int fieldX = dialogLeft + 1 + 12 + 140 + 12 + 64 + 60;
        const int fieldY = dialogTop + 1 + layout::dialogTitleBar + 12 + layout::fieldHeight / 2;
        const qint64 positionBefore = positionMs();
        QElapsedTimer sinceBefore;
        sinceBefore.start();
        QVERIFY(click(fieldX, fieldY));
        QVERIFY(_x.key({"ctrl+a"}));
        QVERIFY(_x.type(QStringLiteral("Birch Bloom")));
        QVERIFY(_x.key({"Return"}));

        // The file's own tag, the library row and the table.
        WAIT_COMPARE(MediaTree::probedTitle(path), QStringLiteral("Birch Bloom"), 30000);
        WAIT_COMPARE(LibraryProbe::query("SELECT title FROM tracks WHERE path = '" + path + "'"),
                     QStringList{"Birch Bloom"}, 20000);
        _titleOfPath.insert(path, QStringLiteral("Birch Bloom"));
        // The dialog closes and the table shows its rows again.
        WAIT_VERIFY(!findTop(), 20000);
        WAIT_VERIFY(tableRowsWithText(screen(), 6) == 6, 10000);
        // The track kept playing from where it was: neither restarted nor
        // stopped by the write.
        WAIT_COMPARE(status(), QStringLiteral("Playing"), 10000);
        const qint64 positionAfter = positionMs();
        QVERIFY2(positionAfter >= positionBefore && positionAfter <= positionBefore + sinceBefore.elapsed() + 2000,
                 qPrintable(QStringLiteral("%1 ms, then %2 ms").arg(positionBefore).arg(positionAfter)));
        QCOMPARE(mprisTitle(), QStringLiteral("Yarrow"));
    }

    void step6_settingsCrossfadeAndAudioOutput() {
        QVERIFY(activate());
        WAIT_COMPARE(status(), QStringLiteral("Playing"), 20000);
        QVERIFY(!stored("crossfadeEnabled", false).toBool());
        // Yarrow from its start: with the fade on it would otherwise reach
        // the short tracks on its own while the card is open. Previous
        // rewinds a track that has played 2 s or more.
        QCOMPARE(mprisTitle(), QStringLiteral("Yarrow"));
        WAIT_VERIFY(positionMs() > 3000, 10000);
        QVERIFY(click(layout::previousCentre, controlY()));
        WAIT_VERIFY(positionMs() < 3000, 20000);
        QCOMPARE(mprisTitle(), QStringLiteral("Yarrow"));

        QVERIFY(openSettingsCard());

        // Crossfade on: the slider appears below its row; a click on the
        // slider's 6-s mark, then on its 3-s mark, stores each choice.
        QVERIFY(click(cardLeft() + layout::cardColumnRight - 8, cardBodyTop() + layout::crossfadeToggleY));
        WAIT_VERIFY(stored("crossfadeEnabled").toBool(), 10000);
        for (const int seconds : {6, 3}) {
            QVERIFY(click(crossfadeSliderX(seconds), cardBodyTop() + layout::crossfadeSliderY));
            WAIT_COMPARE(stored("crossfadeDuration").toDouble(), double(seconds), 10000);
        }

        // The AUDIO tab: the DEVICE drop-down lists what the player reports,
        // one row per device, in the player's order.
        const QList<QPair<QString, QString>> devices = playerDevices();
        QVERIFY2(devices.size() >= 2, "libmpv reports the automatic device and at least one more");
        QVERIFY(clickAudioTab());
        const QRect deviceField = deviceFieldRect();
        const int pointerX = deviceField.left() + 450;
        const QRect fieldText = deviceField.adjusted(0, 4, 0, -4);
        // The drop-down shows the automatic device's label (as wide as the
        // menu's first row, below).
        WAIT_VERIFY(leftTextRight(screen(), fieldText, layout::fieldColour) > 0, 10000);
        const int automaticRight = leftTextRight(screen(), fieldText, layout::fieldColour);
        QVERIFY(click(pointerX, deviceField.center().y()));
        const auto menuRow = [&](int i) {
            return QRect(deviceField.left(), deviceField.bottom() + 1 + 2 + i * layout::dropdownRow + 4,
                         deviceField.width(), layout::dropdownRow - 8);
        };
        const auto rowsShown = [&](const QImage& shot) {
            int rows = 0;
            while (rows < 12 && leftTextRight(shot, menuRow(rows), layout::menuColour) > 0)
                ++rows;
            return rows;
        };
        WAIT_VERIFY(rowsShown(screen()) > 0, 10000);
        const QImage menu = screen();
        QCOMPARE(rowsShown(menu), int(devices.size()));
        // The last device the player offers: stored, and once the player
        // reports it back the drop-down shows its label (as wide as in the
        // menu, where the automatic one's is wider).
        const int last = int(devices.size()) - 1;
        const int chosenRight = leftTextRight(menu, menuRow(last), layout::menuColour);
        QVERIFY(std::abs(leftTextRight(menu, menuRow(0), layout::menuColour) - automaticRight) <= 6);
        QVERIFY(std::abs(automaticRight - chosenRight) > 10);
        const QString chosen = devices.last().first;
        QVERIFY(click(pointerX, menuRow(last).center().y()));
        WAIT_COMPARE(stored("audioDevice").toString(), chosen, 10000);
        WAIT_VERIFY(std::abs(leftTextRight(screen(), fieldText, layout::fieldColour) - chosenRight) <= 6, 10000);
        _chosenDeviceRight = chosenRight;
        QCOMPARE(stored("audioDriver").toString(), QStringLiteral("null"));
        // The player takes the device and plays on.
        WAIT_COMPARE(status(), QStringLiteral("Playing"), 10000);
        const qint64 playedBefore = positionMs();
        WAIT_VERIFY(positionMs() > playedBefore + 500, 10000);

        // DONE closes the card.
        QVERIFY(closeSettingsCard());

        // Across a track change: the short ones follow each other in the
        // queue (the Dusk folder joined it in step 3); a double click on the
        // first one's queue row plays it. The second starts while the first
        // still has about the fade's length to play, not at its end.
        const QStringList queue = LibraryProbe::queue();
        const int first = int(queue.indexOf(pathOf(QStringLiteral("Willow"))));
        QVERIFY(first >= 0 && first + 2 < queue.size());
        QCOMPARE(titleAt(first + 1), QStringLiteral("Xylem"));
        QVERIFY(click(queueLeft() + queueWidth() / 2, queueRowY(first), 2));
        WAIT_COMPARE(mprisTitle(), QStringLiteral("Willow"), 20000);
        WAIT_VERIFY(positionMs() < 3000, 10000);
        // The last reading of the first track's position before the change,
        // and when it was taken: playback runs no faster than real time, so
        // the change came at most the time since then later.
        qint64 lastPosition = -1;
        QElapsedTimer sinceLast;
        QElapsedTimer overall;
        overall.start();
        QString title;
        while (overall.elapsed() < 60000) {
            const QString t1 = mprisTitle();
            const qint64 position = positionMs();
            const QString t2 = mprisTitle();
            if (t1 != t2)
                continue;
            title = t1;
            if (title != QStringLiteral("Willow"))
                break;
            // A reading far behind the last one is the next track's, taken
            // before its title.
            if (position < lastPosition - 1000)
                continue;
            lastPosition = position;
            sinceLast.start();
            QTest::qWait(100);
        }
        QCOMPARE(title, QStringLiteral("Xylem"));
        const qint64 latest = lastPosition + sinceLast.elapsed();
        const QString reading = QStringLiteral("the change came between %1 ms and %2 ms").arg(lastPosition).arg(latest);
        qInfo().noquote() << "Willow to Xylem:" << reading;
        // A 3-s fade starts 6 s into the 9-s track; a 6-s fade would start
        // at 3 s, none at the end.
        QVERIFY2(lastPosition >= (shortSeconds - 3) * 1000 - 1500, qPrintable(reading));
        QVERIFY2(latest <= shortSeconds * 1000 - 1000, qPrintable(reading));
        WAIT_COMPARE(status(), QStringLiteral("Playing"), 10000);
        // The short one fades into the long track after it, which the next
        // steps play on.
        const QString after = titleAt(first + 2);
        QVERIFY(!after.isEmpty() && !shortTitles.contains(after));
        WAIT_COMPARE(mprisTitle(), after, 30000);
        WAIT_COMPARE(status(), QStringLiteral("Playing"), 10000);
    }

    void step7_miniPlayerOnAndOff() {
        QVERIFY(activate());
        // After the restart the last track is back but not playing: the play
        // button starts it.
        if (status() != QStringLiteral("Playing"))
            QVERIFY(click(layout::playCentre, controlY()));
        WAIT_COMPARE(status(), QStringLiteral("Playing"), 20000);
        const auto before = geometry();
        QVERIFY(!_x.netState(_window).contains("_NET_WM_STATE_ABOVE"));
        // The mini player button ends the audio control row.
        QVERIFY(click(width() - layout::controlMargin - 11, controlY()));
        // The audio bar at the stored mini width, keeping the window's top
        // left corner, above the other windows.
        WAIT_VERIFY(geometry().width == layout::miniWidth && geometry().height == layout::miniHeight,
                                 20000);
        WAIT_VERIFY(_x.netState(_window).contains("_NET_WM_STATE_ABOVE"), 10000);
        QCOMPARE(geometry().x, before.x);
        QCOMPARE(geometry().y, before.y);
        QCOMPARE(status(), QStringLiteral("Playing"));
        // The restore button ends the transport row, 10 px in from the right
        // (the resize grip and its gap), in the upper part of the bar.
        QVERIFY(click(width() - 10 - 6, 26));
        WAIT_VERIFY(geometry().width == before.width && geometry().height == before.height, 20000);
        WAIT_VERIFY(!_x.netState(_window).contains("_NET_WM_STATE_ABOVE"), 10000);
        QCOMPARE(geometry().x, before.x);
        QCOMPARE(geometry().y, before.y);
        // The main window is back with its queue and library rows.
        WAIT_VERIFY(tableRowsWithText(screen(), 6) == 6, 10000);
        const QImage shot = screen();
        for (int row = 1; row < 4; ++row)
            QVERIFY2(inkIn(shot, {queueLeft() + 30, queueRowY(row) - 5, queueWidth() - 60, 10}, 0xFF1B1B1B) > 10,
                     qPrintable(QString::number(row)));
    }

    void step8_videoFullScreenAndEscape() {
        QVERIFY(activate());
        // ALL VIDEOS, the playlist panel's second section, then the video's row.
        QVERIFY(click(layout::playlistPanel / 2, libraryTop() + 1 + layout::topBar + layout::panelRow * 3 / 2));
        WAIT_VERIFY(tableRowsWithText(screen(), 3) == 1, 20000);
        QVERIFY(click(tableLeft() + layout::numberColumn + 40, tableRowY(0), 2));
        // The audio engine stops for the video, which is now the media the
        // system controls show and plays in the content area above the
        // library: the test picture is colourful.
        WAIT_COMPARE(mprisTitle(), QStringLiteral("clip.mkv"), 20000);
        WAIT_COMPARE(status(), QStringLiteral("Playing"), 20000);
        const auto colourful = [this] {
            const QImage shot = screen();
            const int contentBottom = height() - layout::controlBar - layout::dockedLibrary;
            int count = 0;
            for (int y = layout::titleBar + 4; y < contentBottom - 4; y += 4)
                for (int x = 4; x < queueLeft() - 4; x += 4)
                    if (QColor(pixel(shot, x, y)).hsvSaturation() > 120)
                        ++count;
            return count;
        };
        WAIT_VERIFY(colourful() > 100, 30000);
        const auto before = geometry();
        const int contentMid = (layout::titleBar + height() - layout::controlBar - layout::dockedLibrary) / 2;
        QVERIFY(click(queueLeft() / 2, contentMid, 2));
        WAIT_VERIFY(geometry().width == 1920 && geometry().height == 1080, 20000);
        QVERIFY(_x.key({"Escape"}));
        WAIT_VERIFY(geometry().width == before.width && geometry().height == before.height, 20000);
        QCOMPARE(geometry().x, before.x);
        QCOMPARE(geometry().y, before.y);
    }

    void step9_closeEndsAtOnceAndARestartKeepsTheState() {
        const QString tracks = QStringLiteral("SELECT path, title, is_video FROM tracks ORDER BY path");
        const QString playlists = QStringLiteral(
            "SELECT p.name, t.track_path FROM playlists p JOIN playlist_tracks t ON t.playlist_id = p.id "
            "ORDER BY p.name, t.position");
        const QStringList tracksBefore = LibraryProbe::query(tracks);
        const QStringList playlistsBefore = LibraryProbe::query(playlists);
        const QStringList queueBefore = LibraryProbe::queue();
        QCOMPARE(tracksBefore.size(), 41);
        const QStringList keys{"queuePanelWidth",  "library_table_col_ids", "library_table_col_widths",
                               "repeatMode",       "accentColor",           "libraryDockedHeight",
                               "libraryPanelWidth", "volume",               "crossfadeEnabled",
                               "crossfadeDuration", "audioDevice"};
        QVariantMap settingsBefore;
        for (const QString& key : keys)
            settingsBefore.insert(key, stored(key));
        const QRgb accentBefore = brightestQueueLabel(screen());
        // The window sits where the window manager put it, and the store
        // says the same.
        const auto placed = geometry();
        WAIT_VERIFY(stored("x").toInt() == placed.x && stored("y").toInt() == placed.y, 10000);

        QVERIFY2(closeAndWait(), "Close must end the program at once");
        const QString started = startPlayer();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        // Back at the same place and size.
        QCOMPARE(geometry().x, placed.x);
        QCOMPARE(geometry().y, placed.y);
        QCOMPARE(geometry().width, placed.width);
        QCOMPARE(geometry().height, placed.height);
        QCOMPARE(LibraryProbe::query(tracks), tracksBefore);
        QCOMPARE(LibraryProbe::query(playlists), playlistsBefore);
        QCOMPARE(LibraryProbe::queue(), queueBefore);
        for (const QString& key : keys)
            QCOMPARE(stored(key), settingsBefore.value(key));
        // Same layout and accent on the screen: the queue's rows at the
        // stored width with their text, the library's rows, the accent rule.
        WAIT_VERIFY(tableRowsWithText(screen(), 6) == 6, 20000);
        const QImage after = screen();
        for (int row = 0; row < 4; ++row)
            QVERIFY2(inkIn(after, {queueLeft() + 30, queueRowY(row) - 5, queueWidth() - 60, 10}, 0xFF1B1B1B) > 10,
                     qPrintable(QString::number(row)));
        QVERIFY(distance(brightestQueueLabel(after), accentBefore) <= 8);

        // The audio players start with the first audio track (the last one
        // played was the video): the stored device goes to them, and the
        // first one reports it back, so the AUDIO tab shows the chosen device
        // again, not the automatic one.
        QVERIFY(_chosenDeviceRight > 0);
        QVERIFY(click(tableLeft() + layout::numberColumn + 40, tableRowY(0), 2));
        WAIT_COMPARE(status(), QStringLiteral("Playing"), 20000);
        QVERIFY(openSettingsCard());
        QVERIFY(clickAudioTab());
        const QRect fieldText = deviceFieldRect().adjusted(0, 4, 0, -4);
        WAIT_VERIFY(std::abs(leftTextRight(screen(), fieldText, layout::fieldColour) - _chosenDeviceRight) <= 6,
                    20000);
        QVERIFY(closeSettingsCard());
    }
};

QTEST_GUILESS_MAIN(TestFirstHour)
#include "test_first_hour.moc"
