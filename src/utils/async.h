#pragma once

#include <QDebug>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <stdexcept>

// Starts a coroutine that nobody awaits. QCoro keeps the frame alive until it
// finishes; an exception escaping it would otherwise vanish, so it is logged
// here with the operation's name first.
template <class T> void fireAndForget(QCoro::Task<T>&& task, QString what) {
    [](QCoro::Task<T> t, QString name) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            qWarning().noquote() << name + QStringLiteral(": ") + QString::fromUtf8(e.what());
        } catch (...) {
            qWarning().noquote() << name + QStringLiteral(": unknown error");
        }
    }(std::move(task), std::move(what));
}

// Starts a command nobody awaits whose failure needs no report: what really
// happened shows in the events of the component it was sent to.
inline void startIgnoringErrors(QCoro::Task<>&& task) {
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception&) {
        }
    }(std::move(task));
}

// The text of a caught error, as logged or shown.
inline QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The error type of every asynchronous operation in the system: what() is the
// text shown or logged.
class SonavellError : public std::runtime_error {
public:
    explicit SonavellError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
