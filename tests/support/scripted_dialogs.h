#pragma once

// Answers the window's questions in tests and records what it said.

#include "operator_dialogs.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

class ScriptedDialogs : public ui::OperatorDialogs {
public:
    QStringList messages;            // every message and confirmation, in order
    QStringList details;             // the detail of every message, in order; "" for none
    std::deque<bool> confirmAnswers; // next answers to confirm(); OK when empty
    std::optional<QString> savePath; // what the save dialog returns; nothing = Cancel
    // What the save dialog returns first, one answer per showing, before savePath.
    std::deque<std::optional<QString>> saveAnswers;
    QList<ui::SaveRequest> saveRequests;
    // Runs while a message is shown, as the operator reads it.
    std::function<void(const QString&)> onMessage;
    // What the operator types as the new password again; unset: Cancel.
    std::function<std::optional<QString>()> passwordAgain;
    int passwordAsked = 0; // how often the new password was asked again

    void message(QWidget*, const QString& text, const QString& detail) override {
        messages << text;
        details << detail;
        if (onMessage)
            onMessage(text);
    }
    bool confirm(QWidget*, const QString& text) override {
        messages << text;
        if (confirmAnswers.empty())
            return true;
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    std::optional<QString> saveFile(QWidget*, const ui::SaveRequest& request) override {
        saveRequests << request;
        if (saveAnswers.empty())
            return savePath;
        const std::optional<QString> answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    std::optional<QString> newPasswordAgain(QWidget*) override {
        ++passwordAsked;
        return passwordAgain ? passwordAgain() : std::nullopt;
    }
};
