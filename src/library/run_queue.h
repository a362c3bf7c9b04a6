#pragma once

#include "library/import_progress.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Long library runs of one kind (file imports, online-playlist imports) take
// turns: one at a time, in the order they were asked for, under one progress
// value that covers them all. A run that asks while another goes on adds its
// items to the total at once, so the total grows and the count of items done
// never goes back; the value clears when the last run in line has ended.
// Everything runs on the UI thread.
class RunQueue {
public:
    using Publish = std::function<void(std::optional<ImportProgress>)>;

    explicit RunQueue(Publish publish);
    ~RunQueue();
    RunQueue(const RunQueue&) = delete;
    RunQueue& operator=(const RunQueue&) = delete;

    // Waits for the caller's turn for a run of `items` items. False when the
    // queue was disposed first: the caller then stops without touching its
    // owner, which may be gone. Throws the error that ended the line instead,
    // when the run before it failed (see leave).
    QCoro::Task<bool> enter(int items);
    // Publishes how far the run holding the turn is: `done` of its own items
    // finished, with the name of the item at work.
    void advance(int done, std::optional<QString> name);
    // Ends the turn. Without an error the next run in line starts, or the
    // progress clears when none waits. With one, every waiting run ends with
    // that error too (a full disk or a read-only file fails them all alike)
    // and the progress clears.
    void leave(std::exception_ptr error = {});
    // Ends every wait (enter answers false); nothing is published after it.
    void dispose();

    bool isBusy() const;
    // The items of every run of the line so far: the total shown.
    int total() const;

private:
    struct Waiter;
    struct State;
    std::shared_ptr<State> _state;
};
