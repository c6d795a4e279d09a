#include "input_lines.h"

#include "system_text_win.h"

#include "file_ops.h"

#include <io.h>
#include <windows.h>

namespace cli {

namespace {
// More than any two passwords; a larger input is not what was meant.
constexpr qsizetype kMostBytes = 64 * 1024;

class Handle {
public:
    explicit Handle(HANDLE h) : m_handle(h) {}
    ~Handle() {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

LinesRead fromHandle(HANDLE h, int count, const std::function<bool()>& interrupted) {
    LinesRead read;
    QByteArray pending;
    const bool pipe = GetFileType(h) == FILE_TYPE_PIPE;
    while (read.lines.size() < count) {
        if (interrupted()) {
            read.interrupted = true;
            return read;
        }
        // A pipe is read only once something waits in it, so that the wait
        // can be given up on a termination request.
        if (pipe) {
            DWORD waiting = 0;
            if (!PeekNamedPipe(h, nullptr, 0, nullptr, &waiting, nullptr)) {
                if (GetLastError() != ERROR_BROKEN_PIPE)
                    read.error = win::systemText(GetLastError());
                break;
            }
            if (waiting == 0) {
                Sleep(50);
                continue;
            }
        }
        char buffer[512];
        DWORD n = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
            if (GetLastError() != ERROR_BROKEN_PIPE)
                read.error = win::systemText(GetLastError());
            break;
        }
        if (n == 0)
            break;
        pending.append(buffer, qsizetype(n));
        qsizetype end = 0;
        while (read.lines.size() < count && (end = pending.indexOf('\n')) >= 0) {
            read.lines << pending.left(end);
            pending.remove(0, end + 1);
        }
        if (pending.size() > kMostBytes) {
            read.error = win::systemText(ERROR_FILE_TOO_LARGE);
            return read;
        }
    }
    if (read.error.isEmpty() && !pending.isEmpty() && read.lines.size() < count)
        read.lines << pending;
    return read;
}

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}
} // namespace

bool isTerminal(int fd) {
    DWORD mode = 0;
    return GetConsoleMode(handleOf(fd), &mode) != 0;
}

int terminalColumns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handleOf(fd), &info))
        return 0;
    return int(info.srWindow.Right - info.srWindow.Left + 1);
}

bool sameFileAs(const QString& path, int fd) {
    const Handle named(CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return named.get() != INVALID_HANDLE_VALUE && GetFileInformationByHandle(named.get(), &a) &&
           GetFileInformationByHandle(handleOf(fd), &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

LinesRead readLines(int fd, int count, const std::function<bool()>& interrupted) {
    return fromHandle(handleOf(fd), count, interrupted);
}

LinesRead readLinesFromFile(const QString& name, int count,
                            const std::function<bool()>& interrupted) {
    LinesRead read;
    const Handle h(CreateFileW(reinterpret_cast<const wchar_t*>(name.utf16()), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
        read.error = win::systemText(GetLastError());
        return read;
    }
    const DWORD type = GetFileType(h.get());
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
        read.error = QStringLiteral("not a regular file or a pipe");
        return read;
    }
    return fromHandle(h.get(), count, interrupted);
}

} // namespace cli
