#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <QCoroTask>
#include <exception>
#include <functional>

namespace detail {
template<typename F>
QCoro::Task<> runGuarded(F fn, std::function<void(std::exception_ptr)> onError)
{
    try {
        co_await fn();
    } catch (...) {
        if (onError)
            onError(std::current_exception());
    }
}
} // namespace detail

// Fire and forget: starts the coroutine made by `fn` on the next turn of the
// event loop, so it runs after the caller has returned. The task keeps itself
// alive until it ends; an exception it throws goes to `onError`, or is dropped.
template<typename F>
void startTask(F fn, std::function<void(std::exception_ptr)> onError = {})
{
    QTimer::singleShot(0, QCoreApplication::instance(), [fn = std::move(fn), onError = std::move(onError)]() mutable {
        // A QCoro task that nobody awaits runs on to its end by itself.
        detail::runGuarded(std::move(fn), std::move(onError));
    });
}
