// Creates a screenful of controls that each carry a ZTooltip and prints how
// long the creation took and what the overlay holds before and after a hover:
// tooltips must cost next to nothing until one is shown.
// Usage: bench_kit_overlays [controls=500]
#include "widgets/ui/tooltip/tooltip_layer.h"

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

// Items in the window's overlay layer, which Qt Quick Controls make on first
// use of Overlay.overlay.
int overlayItems(QQuickWindow* window) {
    int count = 0;
    for (QQuickItem* child : window->contentItem()->childItems())
        if (QByteArray(child->metaObject()->className()).startsWith("QQuickOverlay"))
            count += 1 + int(child->childItems().size());
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int controls = argc > 1 ? std::atoi(argv[1]) : 500;
    QTextStream out(stdout);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent windowComponent(&engine);
    windowComponent.setData(R"(
        import QtQuick
        Window { width: 1000; height: 700; visible: true }
    )", QUrl());
    auto* window = qobject_cast<QQuickWindow*>(windowComponent.create());
    QQmlComponent rowComponent(&engine);
    rowComponent.setData(R"(
        import QtQuick
        import Sonavell
        Flow {
            property int controls
            anchors.fill: parent
            Repeater {
                model: controls
                Rectangle {
                    width: 40; height: 24
                    color: "#333333"
                    ZTooltip { message: "Control " + index }
                }
            }
        }
    )", QUrl());
    if (!window || rowComponent.isError()) {
        out << "setup failed: " << windowComponent.errorString() << rowComponent.errorString() << "\n";
        return 1;
    }
    QTest::qWaitForWindowExposed(window);

    // Without tooltips, for comparison: the rest of the cost is the controls'.
    {
        QQmlComponent plain(&engine);
        plain.setData(R"(
            import QtQuick
            Flow {
                property int controls
                Repeater { model: controls; Rectangle { width: 40; height: 24; color: "#333333" } }
            }
        )", QUrl());
        QElapsedTimer plainTimer;
        plainTimer.start();
        auto* bare = qobject_cast<QQuickItem*>(plain.beginCreate(engine.rootContext()));
        bare->setProperty("controls", controls);
        bare->setParentItem(window->contentItem());
        plain.completeCreate();
        out << controls << " controls without tooltips created in " << plainTimer.nsecsElapsed() / 1e6 << " ms\n";
        delete bare;
    }

    // The first creation also loads and compiles the types it uses; the
    // rounds after it are what each further screen of controls costs.
    auto create = [&] {
        auto* grid = qobject_cast<QQuickItem*>(rowComponent.beginCreate(engine.rootContext()));
        grid->setProperty("controls", controls);
        grid->setParentItem(window->contentItem());
        rowComponent.completeCreate();
        return grid;
    };
    QElapsedTimer timer;
    timer.start();
    QQuickItem* grid = create();
    const double firstMs = timer.nsecsElapsed() / 1e6;
    std::vector<double> rounds;
    for (int i = 0; i < 5; ++i) {
        delete grid;
        QCoreApplication::processEvents();
        timer.restart();
        grid = create();
        rounds.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(rounds.begin(), rounds.end());
    const double createdMs = rounds[rounds.size() / 2];

    auto* layer = engine.singletonInstance<TooltipLayer*>(qmlTypeId("Sonavell", 1, 0, "TooltipLayer"));
    const int overlayBefore = overlayItems(window);
    const int presentersBefore = layer ? layer->presenterCount() : -1;

    QTest::mouseMove(window, QPoint(20, 12));
    QTest::qWait(600);
    const int overlayAfter = overlayItems(window);
    const int presentersAfter = layer ? layer->presenterCount() : -1;

    out << controls << " controls with a ZTooltip created in " << createdMs
        << " ms, median of 5 (limit 50 ms); the first creation, types loaded with it: " << firstMs << " ms\n";
    out << "before a hover: " << overlayBefore << " overlay items, " << presentersBefore << " presenters\n";
    out << "after a hover:  " << overlayAfter << " overlay items, " << presentersAfter << " presenters\n";
    delete grid;
    delete window;
    return createdMs < 50 && overlayBefore == 0 && presentersBefore == 0 && presentersAfter == 1 ? 0 : 1;
}
