// Times the track table's row model on 100,000 rows: a sort by text and by
// number, an update whose keys are unchanged and one value changed, and an
// update with one key removed (including the index rebuild). Prints each
// figure with its limit.
// Usage: bench_ztable_model [rows=100000]
#include "widgets/ui/ztable/ztable_model.h"
#include "ztable_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

// The best of a few runs, in milliseconds.
template <class Setup, class Step> double bestOf(int runs, Setup setup, Step step) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        setup();
        QElapsedTimer timer;
        timer.start();
        step();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

void flush(ZTableModel* model) { QCoreApplication::sendPostedEvents(model); }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 100000;
    QTextStream out(stdout);
    ZTableFixture fixture;
    ZTableModel* model = fixture.model();
    fixture.fill(count);
    flush(model);
    bool ok = true;
    auto report = [&](const char* what, double ms, double limit) {
        out << QString("%1: %2 ms (limit %3 ms)%4\n")
                   .arg(what)
                   .arg(ms, 0, 'f', 1)
                   .arg(limit)
                   .arg(ms <= limit ? "" : "  OVER");
        out.flush();
        ok = ok && ms <= limit;
    };

    const auto unsort = [&] { model->setSort({}, false); };
    report("sort by title", bestOf(3, unsort, [&] { model->cycleSort("title"); }), 80);
    report("sort by bpm", bestOf(3, unsort, [&] { model->cycleSort("bpm"); }), 20);

    int turn = 0;
    for (const char* sort : {"", "title"}) {
        model->setSort(sort, false);
        const double ms = bestOf(
            5, [&] { fixture.setValue((turn * 7919) % count, "title", QString("changed %1").arg(++turn)); },
            [&] { flush(model); });
        report(*sort ? "update, keys unchanged, one value changed, sorted by title"
                     : "update, keys unchanged, one value changed, unsorted",
               ms, 15);
    }

    for (const char* sort : {"", "title"}) {
        model->setSort(sort, false);
        const double ms = bestOf(
            3, [&] { fixture.removeKey(fixture.keyAtRow((++turn * 104729) % fixture.rowCount())); },
            [&] { flush(model); });
        report(*sort ? "update, one key removed, sorted by title" : "update, one key removed, unsorted", ms, 150);
    }
    return ok ? 0 : 1;
}
