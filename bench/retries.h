#pragma once

// Uploads that ended otherwise than complete, run again so that a figure
// survives a loaded machine, and counted so that the table says so.

#include "figure.h"

#include <QJsonObject>
#include <QStringList>

namespace bench {

// An upload that ended with another message than its completion.
struct UploadFailed : BenchFailure {
    UploadFailed(const std::string& what, QString windowSaid, bool lostReply)
        : BenchFailure(what), message(std::move(windowSaid)), replyLost(lostReply) {}

    QString message; // what the window said
    // It gave up with a communication error after the reader had answered a
    // record request in full: the answer came before the drain and flush that
    // follow the request, and they threw it away. That happens when the
    // window's thread is held up for longer than the reader takes to answer.
    bool replyLost;
};

class Retries {
public:
    explicit Retries(int limit = 5) : m_limit(limit) {}

    // Counts the failure; false once `limit` failures have been counted, when
    // the figure should give up.
    bool record(const UploadFailed& failure);

    int damaged = 0; // records stored otherwise than sent by uploads that completed

    // uploads_lost_reply, uploads_failed_otherwise, records_damaged.
    void addTo(QJsonObject& values) const;
    // A sentence for the table's notes; empty when nothing went wrong.
    QString note() const;

private:
    int m_limit;
    int m_lostReplies = 0;
    QStringList m_others; // what the window said
};

// Runs `attempt` again after an UploadFailed, as long as `retries` allows.
template <class Attempt> auto retryFailedUploads(Attempt&& attempt, Retries& retries) {
    for (;;) {
        try {
            return attempt();
        } catch (const UploadFailed& failure) {
            if (!retries.record(failure))
                throw;
        }
    }
}

} // namespace bench
