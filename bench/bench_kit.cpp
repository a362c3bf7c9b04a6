// The kit buttons at screen scale. Creates 1,000 ZButtons (10 icons x 3
// variants, half of them with hover text) in one window and prints the time
// and the rasters made; then, with 300 accent-coloured controls shown, times
// one accent step on the UI thread: the binding updates it triggers, and the
// polish that fetches the icons' new pictures, with the rasters it made.
// Usage: bench_kit
#include "state/app_state.h"
#include "widgets/ui/kit_icon.h"
#include "widgets/ui/kit_icon_cache.h"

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
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {
const char* const assets[] = {"ui/close", "ui/check", "ui/delete", "ui/plus", "ui/favorite",
                              "ui/folder_open", "ui/music_note", "ui/speed", "ui/stacks", "ui/videocam"};
const char* const variants[] = {"compact", "medium", "large"};

QList<KitIcon*> iconsUnder(QQuickItem* root) {
    QList<KitIcon*> icons;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (auto* icon = qobject_cast<KitIcon*>(item))
            icons.append(icon);
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(root);
    return icons;
}
// Times the delivery of each timer event while a step is being watched: the
// accent ticker's timeout runs the whole step (AppState's change and every
// binding it re-evaluates) inside one delivery.
class BenchApp : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    std::function<void(qint64 deliveryNs)> onAccentStep;
    bool sawAccentStep = false;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!onAccentStep || event->type() != QEvent::Timer)
            return QGuiApplication::notify(receiver, event);
        sawAccentStep = false;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QGuiApplication::notify(receiver, event);
        const qint64 ns = clock.nsecsElapsed();
        if (sawAccentStep)
            onAccentStep(ns);
        return handled;
    }
};
} // namespace

int main(int argc, char* argv[]) {
    BenchApp app(argc, argv);
    QTextStream out(stdout);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));

    QQuickWindow window;
    window.resize(1600, 1000);
    window.show();
    QTest::qWaitForWindowExposed(&window);


    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Sonavell\n"
                      "ZButton { property string asset; property int size; svgAsset: 'assets/icons/' + asset + '.svg';"
                      " variant: ButtonVariant[['compact', 'medium', 'large'][size]] }",
                      QUrl());
    if (component.isError()) {
        out << component.errorString() << Qt::endl;
        return 1;
    }
    // The instance the buttons bind to: here the engine's singleton is not
    // always the registry's, so it is asked for by its QML type.
    auto* state = engine.singletonInstance<AppState*>(qmlTypeId("Sonavell", 1, 0, "AppState"));
    if (!state) {
        out << "no AppState singleton" << Qt::endl;
        return 1;
    }
    QObject::connect(state, &AppState::displayedAccentChanged, [&] { app.sawAccentStep = true; });
    auto& cache = KitIconCache::instance();
    cache.clear();

    // The first button loads and compiles the types; it is timed apart.
    auto* page = new QQuickItem(window.contentItem());
    QElapsedTimer clock;
    clock.start();
    delete component.createWithInitialProperties({{"asset", "ui/close"}, {"size", 0}});
    const double firstMs = clock.nsecsElapsed() / 1e6;

    // 1,000 buttons, created and placed.
    std::vector<QQuickItem*> buttons;
    clock.restart();
    for (int i = 0; i < 1000; ++i) {
        const QVariantMap props{{"asset", QString::fromLatin1(assets[i % 10])},
                                {"size", (i / 10) % 3},
                                {"tooltip", i % 2 ? QStringLiteral("Hover text %1").arg(i) : QString()},
                                {"x", (i % 40) * 40},
                                {"y", (i / 40) * 40}};
        auto* button = qobject_cast<QQuickItem*>(component.createWithInitialProperties(props));
        button->setParentItem(page);
        button->setParent(page);
        buttons.push_back(button);
    }
    const double createMs = clock.nsecsElapsed() / 1e6;
    const QList<KitIcon*> icons = iconsUnder(page);
    clock.restart();
    for (KitIcon* icon : icons)
        icon->ensurePolished();
    const double polishMs = clock.nsecsElapsed() / 1e6;
    out << "first ZButton (type loading): " << QString::number(firstMs, 'f', 1) << " ms" << Qt::endl;
    out << "1000 ZButtons (10 assets x 3 variants, half with hover text): created in "
        << QString::number(createMs, 'f', 1) << " ms (limit 100), icons polished in "
        << QString::number(polishMs, 'f', 1) << " ms; rasters " << cache.rasterCount() << " (limit 30), SVG renders "
        << cache.maskCount() << ", SVG parses " << cache.parseCount() << Qt::endl;
    // Parts made with the buttons (an icon each here; hover texts wait for
    // a hover), and items beside the page (a tooltip presenter or overlay).
    qsizetype parts = 0;
    for (QQuickItem* button : buttons)
        parts += button->childItems().size();
    out << "child items of the 1000 buttons: " << parts << " (icons " << icons.size()
        << "); window items beside the page before a hover: " << window.contentItem()->childItems().size() - 1
        << Qt::endl;
    QTest::qWait(100);

    // 300 visible controls, every one following the accent.
    for (size_t i = 300; i < buttons.size(); ++i)
        buttons[i]->setVisible(false);
    QList<KitIcon*> shown;
    for (size_t i = 0; i < 300; ++i)
        shown += iconsUnder(buttons[i]);
    QTest::qWait(50);

    double worstBindings = 0;
    double worstTotal = 0;
    int worstRasters = 0;
    int steps = 0;
    std::vector<double> stepTimes;
    // The step's delivery, then the polish the next frame would run for the
    // icons, which fetches their new pictures: all of it on the UI thread.
    app.onAccentStep = [&](qint64 deliveryNs) {
        const int rastersBefore = cache.rasterCount();
        QElapsedTimer polish;
        polish.start();
        for (KitIcon* icon : shown)
            icon->ensurePolished();
        const double bindings = deliveryNs / 1e6;
        const double total = bindings + polish.nsecsElapsed() / 1e6;
        stepTimes.push_back(total);
        worstBindings = std::max(worstBindings, bindings);
        worstTotal = std::max(worstTotal, total);
        worstRasters = std::max(worstRasters, cache.rasterCount() - rastersBefore);
        ++steps;
    };
    const QVariantList presets = state->accentPresets();
    const int current = int(state->accentColor());
    for (const QVariant& preset : presets) {
        const int value = preset.toMap().value("value").toInt();
        if (value != current) {
            state->setAccentColor(Sonavell::AccentColors(value));
            break;
        }
    }
    const QColor before = shown.first()->color();
    QTest::qWait(600);
    app.onAccentStep = nullptr;
    out << "accent " << before.name() << " -> " << shown.first()->color().name() << Qt::endl;
    out << "accent steps over 300 visible controls: " << steps << " steps, worst "
        << QString::number(worstBindings, 'f', 2) << " ms in bindings, " << QString::number(worstTotal, 'f', 2)
        << " ms with the icon polish (limit 3); worst new rasters in a step " << worstRasters
        << " (limit: 30 distinct asset and size pairs)" << Qt::endl;
    std::sort(stepTimes.begin(), stepTimes.end());
    if (!stepTimes.empty())
        out << "median step with polish " << QString::number(stepTimes[stepTimes.size() / 2], 'f', 2) << " ms"
            << Qt::endl;
    return 0;
}
