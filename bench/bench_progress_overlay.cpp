// Publishes 100,000 import progress values to a shown IMPORTING card and
// prints the UI-thread time beyond the same publications with no card, and
// how often the card's texts changed. The event loop runs between batches,
// as it does between a real run's files.
// Usage: bench_progress_overlay [publications=100000]
#include "library/library_service.h"
#include "widgets/overlays/progress_overlay_state.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {

constexpr int batch = 100;

QVariant value(int done, int total) {
    ImportProgress p;
    p.done = done;
    p.total = total;
    p.currentName = QStringLiteral("Artist - Track %1.flac").arg(done);
    return QVariant::fromValue(p);
}

// Milliseconds to publish `count` values into the window's `progress`.
double publish(QQuickWindow* window, int count) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        window->setProperty("progress", value(i, count));
        if (i % batch == 0)
            QCoreApplication::processEvents();
    }
    window->setProperty("progress", QVariant());
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

std::unique_ptr<QQuickWindow> make(QQmlEngine& engine, bool withCard) {
    QQmlComponent component(&engine);
    component.setData(QByteArray(R"(
        import QtQuick
        import Sonavell
        Window {
            id: root
            width: 1000; height: 700; visible: true
            property var progress
            )") + (withCard ? R"(ProgressOverlay { objectName: "card"; anchors.fill: parent; title: "IMPORTING";
                                 minTotal: 2; progress: root.progress })"
                            : "") +
                          "}",
                      QUrl());
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window)
        qFatal("%s", qPrintable(component.errorString()));
    return std::unique_ptr<QQuickWindow>(window);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100000;
    QTextStream out(stdout);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));

    auto bare = make(engine, false);
    publish(bare.get(), 1000); // warm up
    const double bareMs = publish(bare.get(), count);
    bare.reset();

    auto shown = make(engine, true);
    publish(shown.get(), 1000);
    QObject* card = shown->findChild<QObject*>(QStringLiteral("card"));
    auto* state = card ? card->findChild<ProgressOverlayState*>() : nullptr;
    if (!state)
        qFatal("no card state");
    QSignalSpy texts(state, &ProgressOverlayState::textsChanged);
    QSignalSpy shownChanges(state, &ProgressOverlayState::shownChanged);
    QElapsedTimer wall;
    wall.start();
    const double cardMs = publish(shown.get(), count);
    const double wallMs = wall.nsecsElapsed() / 1e6;
    const int textChanges = int(texts.size());

    out << "publications: " << count << "\n"
        << "bare: " << bareMs << " ms\n"
        << "with IMPORTING shown: " << cardMs << " ms (" << (cardMs - bareMs) << " ms beyond, limit 500)\n"
        << "card text changes: " << textChanges << " over " << wallMs << " ms (at most one per 16 ms frame: "
        << int(wallMs / 16) + 1 << ")\n";
    // The card must have been up for the figure to mean anything.
    if (shownChanges.size() < 1)
        qFatal("the card never showed");
    return cardMs - bareMs < 500 ? 0 : 1;
}
