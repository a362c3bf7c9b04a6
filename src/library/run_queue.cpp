#include "library/run_queue.h"

#include <QFuture>
#include <QList>
#include <QPromise>

#include <qcoro/qcorofuture.h>

struct RunQueue::Waiter {
    int items = 0;
    QPromise<void> turn;
    std::exception_ptr error;
};

// Shared with the runs waiting for their turn, which may outlive the queue's
// owner by a turn of the event loop.
struct RunQueue::State {
    Publish publish;
    bool busy = false;
    bool disposed = false;
    int total = 0;
    int doneBefore = 0; // items of the turns already ended
    int turnItems = 0;
    std::optional<ImportProgress> last;
    QList<std::shared_ptr<Waiter>> waiting;

    void show(std::optional<ImportProgress> value) {
        last = value;
        if (!disposed)
            publish(std::move(value));
    }
    void endWaits(std::exception_ptr error) {
        const QList<std::shared_ptr<Waiter>> ended = std::exchange(waiting, {});
        for (const std::shared_ptr<Waiter>& w : ended) {
            w->error = error;
            w->turn.finish();
        }
    }
};

RunQueue::RunQueue(Publish publish) : _state(std::make_shared<State>()) {
    _state->publish = std::move(publish);
}

RunQueue::~RunQueue() {
    dispose();
}

QCoro::Task<bool> RunQueue::enter(int items) {
    // Only the shared state is used after the wait: the queue may be gone.
    const std::shared_ptr<State> state = _state;
    if (state->disposed)
        co_return false;
    state->total += items;
    if (!state->busy) {
        state->busy = true;
        state->turnItems = items;
        state->show(ImportProgress{0, state->total, {}});
        co_return true;
    }
    // The line grows at once, so the overlay counts what it will do.
    const ImportProgress shown = state->last.value_or(ImportProgress{});
    state->show(ImportProgress{shown.done, state->total, shown.currentName});
    auto waiter = std::make_shared<Waiter>();
    waiter->items = items;
    waiter->turn.start();
    state->waiting.append(waiter);
    QFuture<void> turn = waiter->turn.future();
    co_await turn;
    if (state->disposed)
        co_return false;
    if (waiter->error)
        std::rethrow_exception(waiter->error);
    co_return true;
}

void RunQueue::advance(int done, std::optional<QString> name) {
    _state->show(ImportProgress{_state->doneBefore + done, _state->total, std::move(name)});
}

void RunQueue::leave(std::exception_ptr error) {
    State& s = *_state;
    s.doneBefore += s.turnItems;
    s.turnItems = 0;
    if (!error && !s.waiting.isEmpty()) {
        const std::shared_ptr<Waiter> next = s.waiting.takeFirst();
        s.turnItems = next->items;
        next->turn.finish(); // it resumes on a later turn of the event loop
        return;
    }
    s.endWaits(error);
    s.busy = false;
    s.total = 0;
    s.doneBefore = 0;
    s.show(std::nullopt);
}

void RunQueue::dispose() {
    _state->disposed = true;
    _state->endWaits({});
}

bool RunQueue::isBusy() const {
    return _state->busy;
}

int RunQueue::total() const {
    return _state->total;
}
