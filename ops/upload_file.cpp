#include "upload_file.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ops {

namespace {
constexpr int kZone = 14;

bool syncToDisk(int fd) {
#ifdef Q_OS_WIN
    return _commit(fd) == 0;
#else
    return ::fsync(fd) == 0 || errno == EINVAL; // EINVAL: a device that cannot sync
#endif
}
} // namespace

QByteArray recordLine(const QByteArray& record) {
    const qsizetype rest = record.size() % kZone;
    QByteArray line = record;
    if (rest != 0)
        line.append(kZone - rest, ' ');
    line.append("\r\r\n");
    return line;
}

bool UploadFile::create() {
    // Unbuffered: every line reaches the operating system in its own write.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail();
    return true;
}

bool UploadFile::attach(int descriptor) {
    if (!m_file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::DontCloseHandle))
        return fail();
    return true;
}

bool UploadFile::writeRecord(const QByteArray& record) {
    const QByteArray line = recordLine(record);
    const qint64 before = m_file.pos();
    if (m_file.write(line) == line.size())
        return true;
    fail();
    m_file.resize(before);
    return false;
}

bool UploadFile::close() {
    if (!m_file.isOpen())
        return m_error.isEmpty();
    bool ok = true;
    if (!syncToDisk(m_file.handle())) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError && ok) {
        ok = fail();
    }
    return ok;
}

bool UploadFile::fail() {
    m_error = m_file.errorString();
    return false;
}

} // namespace ops
