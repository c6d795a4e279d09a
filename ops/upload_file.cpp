#include "upload_file.h"

#include "messages.h"

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ops {

namespace {
constexpr int kZone = 14;

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifndef Q_OS_WIN
// Closes a descriptor that has not been handed on yet.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool isRegularOrAbsent(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) != 0 || S_ISREG(st.st_mode);
}
#endif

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

// Unbuffered: every line reaches the operating system in its own write.
#ifdef Q_OS_WIN
bool UploadFile::create() {
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail();
    return true;
}
#else
bool UploadFile::create() {
    const QByteArray path = QFile::encodeName(m_file.fileName());
    // Without blocking, so that a named pipe nobody reads cannot hold the
    // window's thread in open(); and nothing is emptied before the path is
    // known to be a plain file.
    Descriptor fd(
        ::open(path.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        const int error = errno;
        return refuse(isRegularOrAbsent(path) ? systemReason(error)
                                              : QString::fromLatin1(messages::notRegularFile));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return refuse(systemReason(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(QString::fromLatin1(messages::notRegularFile));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::ftruncate(fd.get(), 0) != 0)
        return refuse(systemReason(errno));
    if (!m_file.open(fd.get(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle))
        return fail();
    fd.release();
    return true;
}
#endif

bool UploadFile::attach(int descriptor) {
    if (!m_file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::DontCloseHandle))
        return fail();
    return true;
}

bool UploadFile::writeRecord(const QByteArray& record) {
    const QByteArray line = recordLine(record);
    const qint64 before = m_file.pos();
    errno = 0;
    if (m_file.write(line) == line.size())
        return true;
    // A write the disk cut short after some bytes leaves Qt without an error
    // of its own; the call that failed left its reason in errno.
    const int error = errno;
    if (error != 0)
        m_error = systemReason(error);
    else
        fail();
    m_file.resize(before);
    return false;
}

bool UploadFile::close() {
    if (!m_file.isOpen())
        return m_error.isEmpty();
    bool ok = true;
    if (!syncToDisk(m_file.handle())) {
        m_error = systemReason(errno);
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

bool UploadFile::refuse(const QString& reason) {
    m_error = reason;
    return false;
}

} // namespace ops
