#pragma once

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs a task to its end in a nested event loop and returns its result, or
// rethrows what it threw. QCoro::waitFor never returns when the task throws, so
// tests of failing operations use this instead. Throws std::runtime_error when
// the task has not finished within `timeoutMs`.
namespace TestAsync {

namespace detail {
template <class T> QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error,
                                       bool& done, QEventLoop& loop) {
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::exception_ptr& error, bool& done, QEventLoop& loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

template <class T> T wait(QCoro::Task<T>&& task, int timeoutMs = 20000) {
    QEventLoop loop;
    bool done = false;
    bool timedOut = false;
    std::exception_ptr error;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    timer.start(timeoutMs);
    if constexpr (std::is_void_v<T>) {
        detail::driveVoid(std::move(task), error, done, loop);
        if (!done)
            loop.exec();
        if (timedOut && !done)
            throw std::runtime_error("task did not finish in time");
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        detail::drive<T>(std::move(task), result, error, done, loop);
        if (!done)
            loop.exec();
        if (timedOut && !done)
            throw std::runtime_error("task did not finish in time");
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace TestAsync
