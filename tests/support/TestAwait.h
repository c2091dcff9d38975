#pragma once

#include "platform/Errors.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <functional>
#include <QCoroTask>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Awaits a task from test code. QCoro's own waitFor hangs when the task throws,
// so the task runs inside a wrapper that records its value or its exception.
template<typename T>
struct TaskOutcome {
    bool finished = false;
    std::optional<T> value;
    std::exception_ptr error;

    bool failed() const { return bool(error); }
    QString errorText() const { return describeException(error); }
};

template<>
struct TaskOutcome<void> {
    bool finished = false;
    std::exception_ptr error;

    bool failed() const { return bool(error); }
    QString errorText() const { return describeException(error); }
};

namespace testawait_detail {
template<typename T>
QCoro::Task<> record(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out, std::shared_ptr<std::function<void()>> done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finished = true;
    if (*done)
        (*done)();
}
} // namespace testawait_detail

template<typename T>
TaskOutcome<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 15000)
{
    auto out = std::make_shared<TaskOutcome<T>>();
    auto done = std::make_shared<std::function<void()>>();
    testawait_detail::record(std::move(task), out, done);
    if (!out->finished) {
        // An event loop wakes up as soon as the task ends (QTest::qWaitFor polls
        // every 10 ms, which adds up over hundreds of requests).
        QEventLoop loop;
        *done = [&loop] { loop.quit(); };
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        *done = nullptr;
    }
    return *out;
}

// Rethrows what a task threw, as an exception of the expected type, or fails.
template<typename E, typename T>
const E *errorAs(const TaskOutcome<T> &outcome, std::exception_ptr &holder)
{
    holder = outcome.error;
    try {
        if (holder)
            std::rethrow_exception(holder);
    } catch (const E &e) {
        return &e; // lives as long as `holder`
    } catch (...) {
    }
    return nullptr;
}
