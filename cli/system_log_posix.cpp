#include "system_log.h"

#include <QByteArray>
#include <QList>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace cli {

bool standardErrorIsJournal() {
    // "<device>:<inode>", both decimal, as systemd sets it for a service
    // whose standard output or error goes to the journal.
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const QList<QByteArray> parts = stream.split(':');
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    struct stat st {};
    return deviceOk && inodeOk && ::fstat(STDERR_FILENO, &st) == 0 &&
           qulonglong(st.st_dev) == device && qulonglong(st.st_ino) == inode;
}

void logFailure(const QStringList&) {}

} // namespace cli
