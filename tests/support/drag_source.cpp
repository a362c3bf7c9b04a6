// A small window that drags files to other programs the way a file manager
// does: a press and a move with the left button held start a desktop drag of
// the files named on the command line, offered for copy, move or link with
// copy preferred. While the drag is under way, each change of the target's
// answer is printed as "status ACTION"; when the drag ends it prints the
// action the target gave back ("copy", "move", "link" or "ignore") on a line
// of its own, flushed, and waits for the next drag.
//
//   sonavell_drag_source --title TITLE [--at X,Y] PATH...
//
// The window is 200 x 200 at (X, Y) of the screen (1600, 100 unless given).
// The files to drag can be changed between drags: a line "paths A|B|C" on the
// standard input replaces them, answered with "ok".
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

const char* actionName(Qt::DropAction action) {
    switch (action) {
    case Qt::CopyAction:
        return "copy";
    case Qt::MoveAction:
        return "move";
    case Qt::LinkAction:
        return "link";
    default:
        return "ignore";
    }
}

class DragSource : public QWidget {
public:
    explicit DragSource(QStringList paths) : _paths(std::move(paths)) {}

    void setPaths(QStringList paths) { _paths = std::move(paths); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            _pressedAt = event->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || _dragging)
            return;
        if ((event->position().toPoint() - _pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        QList<QUrl> urls;
        for (const QString& p : std::as_const(_paths))
            urls.append(QUrl::fromLocalFile(p));
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            std::printf("status %s\n", actionName(action));
            std::fflush(stdout);
        });
        _dragging = true;
        const Qt::DropAction result =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        _dragging = false;
        std::printf("%s\n", actionName(result));
        std::fflush(stdout);
    }

private:
    QStringList _paths;
    QPoint _pressedAt;
    bool _dragging = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString title = QStringLiteral("Drag source");
    QPoint at(1600, 100);
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        const QString value = args.isEmpty() ? QString() : args.takeFirst();
        if (option == QLatin1String("--title")) {
            title = value;
        } else if (option == QLatin1String("--at")) {
            const QStringList xy = value.split(QLatin1Char(','));
            at = QPoint(xy.value(0).toInt(), xy.value(1).toInt());
        }
    }
    DragSource window(args);
    window.setWindowTitle(title);
    window.setGeometry(at.x(), at.y(), 200, 200);
    window.show();

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            return;
        }
        const QString text = QString::fromStdString(line);
        if (text.startsWith(QLatin1String("paths "))) {
            window.setPaths(text.mid(6).split(QLatin1Char('|'), Qt::SkipEmptyParts));
            std::printf("ok\n");
            std::fflush(stdout);
        }
    });
    return app.exec();
}
