#pragma once

// What watch tells as it goes: one line per event on standard output, each
// with the local time and its offset, or one compact JSON object per event
// (JSON Lines). A failure's words also go to standard error, for a person.

#include "alert_program.h"
#include "collection.h"
#include "outcome.h"
#include "output.h"
#include "reader_targets.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <optional>

namespace cli {

class WatchReport {
public:
    WatchReport(Output& output, bool json) : m_output(output), m_json(json) {}

    // folder: where --all looks for adapters, empty without --all or where
    // the system has no such folder; ports: the devices named; onFailure:
    // the program run for a failure, empty for none.
    void watching(const std::optional<QString>& folder, const QStringList& ports, int interval,
                  bool once, const QString& onFailure = {});
    void adapterAdded(const ReaderTarget& target);
    void adapterRemoved(const ReaderTarget& target);
    void unavailable(const ReaderTarget& target, const QString& reason);
    // The same on standard error, for a person: when it starts, and again
    // while it lasts (since: when it started).
    void stillUnavailable(const ReaderTarget& target, const QString& reason,
                          const std::optional<QDateTime>& since);
    void docked(const ReaderTarget& target, const QByteArray& identification);
    // A reader left unlocked before has its password back.
    void relocked(const ReaderTarget& target);
    void collected(const ReaderTarget& target, const ops::CollectResult& result);
    // retryIn: seconds until the next try while the reader stays docked;
    // nothing when it waits for its next docking.
    void failed(const ReaderTarget& target, const ops::CollectResult& result, int signal,
                std::optional<int> retryIn);
    void takenOut(const ReaderTarget& target);
    // The --on-failure program run for `kind` (failed, unavailable,
    // still-failing, collected) ended; said on standard error too unless it
    // exited 0.
    void programEnded(const ReaderTarget& target, const QString& kind, const QString& program,
                      const fleet::ProgramEnd& end);
    // signal: the one that stopped the watch, 0 for none.
    void stopped(int signal, int exitCode);

    // An event's own fields, as its JSON line has them.
    static QJsonObject unavailableFields(const ReaderTarget& target, const QString& reason);
    static QJsonObject failedFields(const ReaderTarget& target, const ops::CollectResult& result,
                                    int signal, std::optional<int> retryIn);
    // What the --on-failure program is told of a port that cannot be
    // opened: the event's fields and a reader's (identification: the last
    // one docked there, empty for none).
    static QJsonObject unavailableAlertFields(const ReaderTarget& target, const QString& reason,
                                              const ops::Outcome& polled,
                                              const QByteArray& identification);
    // The --on-failure program's input: `fields` with the kind as its
    // event, the time, since when the reader fails, and the host; one JSON
    // object and a line end.
    static QByteArray alertInput(const QString& kind, QJsonObject fields, const QDateTime& since,
                                 const QDateTime& time);

    // The times as shown, for the tests of their form.
    static QString textTime(const QDateTime& time);
    static QString jsonTime(const QDateTime& time);

private:
    // fields: the event's own; words: its text line after the name.
    void say(const QString& event, QJsonObject fields, const QStringList& words);

    Output& m_output;
    bool m_json;
    bool m_once = false;
};

} // namespace cli
