#pragma once

#include "utils/async.h"

#include <QString>

// A player command that libmpv rejected, or that a newer load on the same
// player superseded. Callers tell it apart from real failures: it means "some
// other operation carries on", not "this track is broken".
class PlayerCommandError : public SonavellError {
public:
    PlayerCommandError(QString command, int code, QString text)
        : SonavellError(QStringLiteral("%1: %2 (%3)").arg(command, text).arg(code)), _command(std::move(command)),
          _code(code), _text(std::move(text)) {}

    const QString& command() const { return _command; }
    int code() const { return _code; }
    const QString& text() const { return _text; }

    // Codes of our own, below libmpv's (which are small negative numbers).
    static constexpr int superseded = -1000;
    static constexpr int disposed = -1001;

private:
    QString _command;
    int _code;
    QString _text;
};
