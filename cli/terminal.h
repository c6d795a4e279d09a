#pragma once

// Questions to the person at the terminal: a confirmation, and a password
// typed without echo. Both read standard input and write their prompt to
// standard error, and give up as soon as a termination signal has come;
// the terminal's settings are restored on every way out.

#include "input_lines.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace cli {

class Terminal {
public:
    // interrupted: true once a termination signal has come.
    explicit Terminal(std::function<bool()> interrupted) : m_interrupted(std::move(interrupted)) {}

    // Whether a person can be asked: standard input and standard error are
    // both a terminal.
    bool canAsk() const;
    // A termination signal has come: nothing more is to be asked.
    bool interrupted() const { return m_interrupted(); }

    enum class Answer { Yes, No, Interrupted };
    // Asks "text [y/N] "; the message's lines are shown as lines.
    Answer confirm(const QString& text);

    // Prompts and reads one line with echo off; nothing when interrupted or
    // at the end of input.
    std::optional<QString> readHidden(const QString& prompt);

private:
    // Shows prompt, then reads one line from the terminal, without its line
    // end, with or without echo (turned off before the prompt shows, so
    // nothing typed after it can show); nothing when interrupted or at the
    // end of input. The terminal's settings come back whichever way it ends.
    // One file per platform.
    std::optional<QByteArray> readLine(const QString& prompt, bool echo);

    std::function<bool()> m_interrupted;
};

} // namespace cli
