#pragma once

// The whole nightly job for one reader, in one opening of its port, so that
// nothing can come between the end of the upload and the clear: identify,
// unlock a protected reader with its password, read the clock, upload every
// record into a new file, and then, only if all of that succeeded, clear the
// reader and check that it is empty, set its clock, and lock it again. A
// reader that was unlocked is locked again on every way out, a stop from
// outside included.

#include "events.h"
#include "file_ops.h"
#include "record_format.h"
#include "status.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace serial {
class ReaderLink;
}

namespace ops {

struct CollectRequest {
    QString device;
    // The file the records go to; a free name beside it is taken when it
    // is there (name-2.txt, ...), and a failed upload keeps what came in
    // "<file>.partial".
    QString file;
    files::RecordFormat format = files::RecordFormat::Window;
    files::CsvContext csv{};
    // The reader's password, for a protected reader: without one such a
    // reader is refused with nothing sent but the opening queries.
    std::optional<QByteArray> password;
    bool clear = false;
    bool setClock = false;
    // The PC clock; read at the moment it is compared or sent.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    files::Sync sync = files::syncFile;
};

struct CollectResult {
    Status status = Status::Done;
    // The step that failed ("open", "identify", "unlock", "clock", "upload",
    // "clear", "check-empty", "set-clock", "relock"); empty when done.
    QString step;
    QString message; // the utility's message, its lines joined by a CR
    QString detail;  // the device, the reason, where the records went

    QByteArray identification;
    std::optional<bool> wasProtected; // as found, before any unlock
    int records = 0;
    QString file; // where the records are: the file, or the partial one
    bool cleared = false;
    // Reader minus PC, in seconds; nothing when the clock was no whole clock.
    std::optional<qint64> driftSeconds;
    QByteArray readerClock; // the clock reply as it came
    bool clockSet = false;
    std::optional<qint64> driftAfterSetSeconds;
    bool relocked = false;

    bool ok() const { return status == Status::Done; }
};

// Runs the job on link; events sees the progress and is asked, before each
// command, whether to stop. pcYear: for the century of two-digit years.
CollectResult collect(serial::ReaderLink& link, Events& events, const CollectRequest& request,
                      std::function<int()> pcYear);

} // namespace ops
