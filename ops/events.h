#pragma once

// What an operation tells its front end while it runs. Each call comes at
// the point of the exchange where the window shows it, so a front end that
// shows everything at once keeps the window's order of messages and port
// closings. Only message() and confirm() must be answered; the rest are
// there for front ends that show state.

#include <QByteArray>
#include <QString>

namespace ops {

class Events {
public:
    virtual ~Events() = default;

    // A message for the operator; returns once it has been seen. detail is
    // empty or says more (the device and the system's reason).
    virtual void message(const QString& text, const QString& detail) = 0;
    // OK (true) or Cancel.
    virtual bool confirm(const QString& text) = 0;

    // An identification starts: the last one shown no longer holds.
    virtual void identificationStarted() {}
    virtual void identified(const QByteArray& /*text*/) {}
    // Whether the reader has a password facility at all.
    virtual void passwordFacility(bool /*available*/) {}
    virtual void protectionStatus(bool /*isProtected*/) {}
    // The password command is on the line: the typed passwords are spent.
    virtual void passwordSent() {}
    // The clock set runs from its send to the end of its read-back.
    virtual void clockSetRunning(bool /*running*/) {}
    // The reader's clock as read, "MM/DD/YYYY  hh:mm:ss" for a full reply.
    virtual void readerClock(const QByteArray& /*text*/) {}
    virtual void uploadStarted() {}
    virtual void uploadProgress(int /*records*/) {}
    virtual void uploadEnded() {}

    // Asked before every command goes out: true stops the operation there,
    // as Cancelled, with nothing more sent.
    virtual bool cancelRequested() { return false; }
};

} // namespace ops
