#pragma once

// What an operation tells its front end while it runs, as facts. Each call
// comes at the point of the exchange where the window shows it, so a front
// end that shows everything at once keeps the window's order of messages
// and port closings. Only report() and confirm() must be answered; the rest
// are there for front ends that show state.

#include "outcome.h"

namespace ops {

class Events {
public:
    virtual ~Events() = default;

    // The operator is told how the operation ended: a failure, or the end
    // of one that announces itself (parameters set, reader cleared, upload
    // complete). Returns once it has been seen. Operations that show their
    // result in fields instead (identify, password, clock) report only
    // failures; a stop from outside is never reported.
    virtual void report(const Outcome& outcome) = 0;

    enum class Question {
        EraseAll, // the parameters and the clear erase every record
    };
    // OK (true) or Cancel.
    virtual bool confirm(Question question) = 0;

    // An identification starts: the last one shown no longer holds.
    virtual void identificationStarted() {}
    virtual void identified(const Identification& /*identification*/) {}
    // Whether the reader has a password facility at all.
    virtual void passwordFacility(bool /*available*/) {}
    virtual void protectionStatus(bool /*isProtected*/) {}
    // The password command is on the line: the typed passwords are spent.
    virtual void passwordSent() {}
    // The clock set runs from its send to the end of its read-back.
    virtual void clockSetRunning(bool /*running*/) {}
    virtual void readerClock(const ReaderClock& /*clock*/) {}
    virtual void uploadStarted() {}
    virtual void uploadProgress(int /*records*/) {}
    virtual void uploadEnded() {}
};

} // namespace ops
