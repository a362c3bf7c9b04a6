#pragma once

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs a coroutine to its end in a nested event loop and hands back its
// result or rethrows its error. Unlike QCoro::waitFor it passes exceptions on
// and gives up after `timeoutMs`, so a hanging operation fails the test
// instead of stalling it.
namespace TestAsync {

namespace detail {
template <class T> struct State {
    QEventLoop* loop = nullptr;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
};

template <class T> QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State<T>> state) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->result.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}
} // namespace detail

template <class T> T await(QCoro::Task<T> task, int timeoutMs = 10000) {
    auto state = std::make_shared<detail::State<T>>();
    detail::run<T>(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done)
        throw std::runtime_error("the operation did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

} // namespace TestAsync
