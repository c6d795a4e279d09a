#pragma once

// The front ends' words for what the core reports: the window's fixed
// messages, byte for byte, with a detail that names the device, the
// system's reason and where the records went. The command line says the
// same; neither ever reads a text back to learn what happened.

#include "collection.h"
#include "events.h"
#include "outcome.h"

#include <QString>

namespace words {

struct Said {
    QString text;   // the message; its lines joined by a CR
    QString detail; // lines joined by LF; may be empty
};

// What the operator is told of an outcome; an empty text for one that is
// told nothing (a stop from outside, or a done identify).
Said said(const ops::Outcome& outcome);
// The same for a collection's reader.
Said said(const ops::CollectResult& result);

QString question(ops::Events::Question question);

// "Device: <as given>", with the path opened where that differs.
QString deviceLine(const QString& device, const QString& opened);

// Lines of plain text. device: as given; the failure's path, where it
// differs; the system's reason; for a lock file that refused the port, what
// to do instead; for the causes with a known fix, the fix.
QString openFailureDetail(const QString& device, const serial::OpenFailure& failure);

// Events worded: a front end that shows texts implements message() and
// confirm() and is handed every report as its words.
class WordedEvents : public ops::Events {
public:
    void report(const ops::Outcome& outcome) override;
    bool confirm(Question question) final;

    virtual void message(const QString& text, const QString& detail) = 0;
    virtual bool confirm(const QString& text) = 0;
};

} // namespace words
