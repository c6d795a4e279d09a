#pragma once

// What an operation reports, as the command line shows it: messages on the
// terminal (success on standard output, failures on standard error) or
// collected for the JSON object; the confirmation as --yes or a prompt; the
// upload's progress bar.

#include "events.h"
#include "output.h"
#include "progress_bar.h"
#include "report.h"
#include "terminal.h"

#include <QDateTime>
#include <functional>

namespace cli {

class CliEvents final : public ops::Events {
public:
    struct Mode {
        bool json = false;
        bool yes = false;
        // Standard output carries the records (upload -): every message,
        // success too, goes to standard error.
        bool stdoutTaken = false;
    };

    // All must outlive this. signalled: true once a termination signal came.
    CliEvents(Report& report, Output& output, Terminal& terminal, ProgressBar& progress,
              std::function<bool()> signalled, Mode mode)
        : m_report(report), m_output(output), m_terminal(terminal), m_progress(progress),
          m_signalled(std::move(signalled)), m_mode(mode) {}

    void report(const ops::Outcome& outcome) override;
    bool confirm(Question question) override;
    void identified(const ops::Identification& identification) override;
    void passwordFacility(bool available) override;
    void protectionStatus(bool isProtected) override;
    void readerClock(const ops::ReaderClock& clock) override;
    void uploadStarted() override;
    void uploadProgress(int records) override;
    void uploadEnded() override;

    // A message of the command line's own: success on standard output
    // (unless the records take it), anything else on standard error.
    void message(const QString& text, const QString& detail, bool success = false);
    bool confirm(const QString& text);
    bool signalled() const { return m_signalled(); }

    // A confirmation was refused because nobody could be asked and --yes
    // was not given.
    bool confirmationNeedsYes() const { return m_needsYes; }
    bool stdoutTaken() const { return m_mode.stdoutTaken; }

private:
    Report& m_report;
    Output& m_output;
    Terminal& m_terminal;
    ProgressBar& m_progress;
    std::function<bool()> m_signalled;
    Mode m_mode;
    bool m_needsYes = false;
};

} // namespace cli
