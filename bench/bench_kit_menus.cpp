// Clicks a ZPopover button and a ZDropdown trigger and prints how long each
// takes from the click until the frame that shows the opened panel has been
// swapped: menus are built on open, so this is what a user waits for.
// Usage: bench_kit_menus [rounds=20]
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {

// Median milliseconds from a click on `target` until `opened` turns true and
// the next frame is on screen; closes again between rounds.
double clickToShown(QQuickWindow* window, QQuickItem* target, int rounds) {
    std::vector<double> times;
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    for (int i = 0; i < rounds + 1; ++i) {
        QElapsedTimer timer;
        bool swapped = false;
        auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        timer.start();
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        while (!(target->property("opened").toBool() && swapped) && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double ms = timer.nsecsElapsed() / 1e6;
        QObject::disconnect(connection);
        if (i > 0)  // the first round also compiles the menu's types
            times.push_back(ms);
        QMetaObject::invokeMethod(target, "close");
        QTest::qWait(30);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTextStream out(stdout);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Sonavell
        Window {
            width: 1000; height: 700; visible: true
            property alias popover: popover
            property alias dropdown: dropdown
            ZPopover {
                id: popover
                x: 900; y: 10
                iconAsset: "assets/icons/ui/chevron_down.svg"
                items: AppState.spectrumTypes.map(t => ({ label: t.label, keepOpen: true,
                    checked: t.value === AppState.contentSpectrumType }))
                    .concat([{ isDivider: true }, { label: "More", children: [{ label: "One" }] }])
            }
            ZDropdown {
                id: dropdown
                x: 100; y: 100; width: 200
                items: AppState.accentPresets.map(p => ({ value: p.value, label: p.label, enabled: true }))
                value: AppState.accentColor
            }
        }
    )", QUrl());
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        out << "setup failed: " << component.errorString() << "\n";
        return 1;
    }
    QTest::qWaitForWindowExposed(window);
    auto* popover = window->property("popover").value<QQuickItem*>();
    auto* dropdown = window->property("dropdown").value<QQuickItem*>();

    const double popoverMs = clickToShown(window, popover, rounds);
    const double dropdownMs = clickToShown(window, dropdown, rounds);
    out << "popover: click to shown panel " << popoverMs << " ms, median of " << rounds << " (limit 16 ms)\n";
    out << "drop-down: click to shown menu " << dropdownMs << " ms, median of " << rounds << " (limit 16 ms)\n";
    delete window;
    return popoverMs < 16 && dropdownMs < 16 ? 0 : 1;
}
