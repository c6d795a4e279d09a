#include "file_ops.h"

#include "system_text_win.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace files {

namespace {
std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

Outcome failedWith(DWORD error) {
    return {win::systemText(error), error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS};
}

Outcome failed(int error) {
    return {reason(error), error == EEXIST};
}

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// CON, NUL, COM1 ... name devices in every folder, with any extension.
bool isDeviceName(const QString& file) {
    const QString base = QFileInfo(file).completeBaseName().toUpper();
    static const QStringList fixed{QStringLiteral("CON"), QStringLiteral("PRN"),
                                   QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (fixed.contains(base))
        return true;
    return base.size() == 4 &&
           (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
           base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
}
} // namespace

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Outcome syncFile(int fd) {
    const HANDLE h = handleOf(fd);
    // A pipe or a console holds nothing to sync.
    if (GetFileType(h) != FILE_TYPE_DISK)
        return {};
    return FlushFileBuffers(h) ? Outcome{} : failedWith(GetLastError());
}

Outcome createNew(const QString& path, int& fd) {
    const HANDLE h = CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fd = -1;
        return failedWith(GetLastError());
    }
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return failed(errno);
    }
    return {};
}

// The file's access comes with the folder it is in.
void copyAccess(int, const QString&) {}

// A write to a pipe nobody reads waits in WriteFile: Windows offers no wait
// for room in an anonymous pipe.
Outcome writeAll(int fd, const char* data, qsizetype size, const std::function<bool()>&) {
    const HANDLE h = handleOf(fd);
    qsizetype done = 0;
    while (done < size) {
        DWORD n = 0;
        if (!WriteFile(h, data + done, DWORD(size - done), &n, nullptr))
            return failedWith(GetLastError());
        if (n == 0)
            return failedWith(ERROR_WRITE_FAULT);
        done += qsizetype(n);
    }
    return {};
}

Outcome truncate(int fd, qint64 size) {
    return _chsize_s(fd, size) == 0 ? Outcome{} : failed(errno);
}

Outcome closeFile(int fd) {
    return _close(fd) == 0 ? Outcome{} : failed(errno);
}

Outcome remove(const QString& path) {
    return DeleteFileW(native(path).c_str()) ? Outcome{} : failedWith(GetLastError());
}

Outcome renameReplacing(const QString& from, const QString& to) {
    return MoveFileExW(native(from).c_str(), native(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? Outcome{}
               : failedWith(GetLastError());
}

Outcome renameNoReplace(const QString& from, const QString& to) {
    return MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_WRITE_THROUGH)
               ? Outcome{}
               : failedWith(GetLastError());
}

Entry entryAt(const QString& path) {
    if (isDeviceName(path))
        return {Entry::Kind::Other, {}};
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.isFile() ? Entry::Kind::PlainFile : Entry::Kind::Other, {}};
}

bool nameTooLong(const QString&, const QString& name) {
    return name.size() > 255;
}

QString folderRefusal(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.exists())
        return reason(ENOENT);
    if (!info.isDir())
        return reason(ENOTDIR);
    if (!info.isWritable())
        return reason(EACCES);
    return {};
}

// NTFS keeps its names in its journal; a rename made with write-through is
// on the disk when it returns.
Outcome syncFolder(const QString&) {
    return {};
}

} // namespace files
