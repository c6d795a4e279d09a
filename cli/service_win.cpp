/*
 * Runs the watch as a Windows service. runService() starts a thread that connects to the service
 * control manager, waits until serviceMain() has registered the control handler, then sends output
 * to a log, builds the arguments and runs the work on the calling thread. The manager's side and
 * the program's side meet in one Shared object, through events and atomics. A stop arrives in
 * onControl(), which asks the work to end; once the work has returned, serviceMain() is released
 * to report STOPPED.
 */
#include "service.h"

#include "exit_codes.h"
#include "signal_watcher.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

namespace cli {

namespace {

// What the manager's threads and the program's share for one run: the
// status handle and the events between ServiceMain and main().
struct Shared {
    // Set by serviceMain() before it signals started, so runService() may call report() once its
    // wait for that event is over.
    SERVICE_STATUS_HANDLE status = nullptr;
    // Both events are manual-reset: once set they stay set, so a wait that begins late still
    // passes.
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> checkPoint{0};
    std::atomic<bool> stopAsked{false};
    std::atomic<int> exitCode{0};
};
// Points at a local of runService(), so it may be used only until that function has joined the
// dispatcher thread.
Shared* shared = nullptr;

void report(DWORD state, DWORD waitHint = 0, DWORD exitCode = NO_ERROR) {
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    // Stop and shutdown are accepted only while running, so the manager sends none during the
    // start or once a stop is pending.
    s.dwControlsAccepted =
        state == SERVICE_RUNNING
            ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN
            : 0;
    // The program's own codes are not Windows errors, so they travel in the service-specific
    // field: 2 is sent as ERROR_SERVICE_SPECIFIC_ERROR with 2 beside it, 0 as plain NO_ERROR.
    s.dwWin32ExitCode = exitCode == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode = exitCode;
    s.dwWaitHint = waitHint;
    // The manager takes a growing check point as progress during a pending state: the start
    // reports 1, the stop after it 2. Settled states carry 0.
    s.dwCheckPoint =
        state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : ++shared->checkPoint;
    SetServiceStatus(shared->status, &s);
}

// Only passes the request on and returns at once, since the manager expects a quick answer; the
// work ends on its own thread.
DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_PRESHUTDOWN:
        // A collection under way ends as at a console's closing: the
        // reader relocked, what came kept as .partial. That takes a few
        // seconds at most; the hint leaves room for a slow reader.
        if (!shared->stopAsked.exchange(true)) {
            // exchange() lets only the first request through, so a shutdown that follows a stop
            // neither reports nor asks again.
            report(SERVICE_STOP_PENDING, 30000);
            termination::requestTermination();
        }
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    shared->status = RegisterServiceCtrlHandlerExW(kServiceName, onControl, nullptr);
    if (!shared->status)
        return;
    // Reported before started is set, so that it cannot arrive after runService()'s RUNNING and
    // undo it.
    report(SERVICE_START_PENDING, 10000);
    SetEvent(shared->started);
    // The manager's thread waits here while main() runs the watch; the
    // process ends soon after STOPPED.
    WaitForSingleObject(shared->finished, INFINITE);
    report(SERVICE_STOPPED, 0, DWORD(shared->exitCode.load()));
}

// Where the installer put the service's folder (ProgramData): the
// environment of a service need not name it.
QString dataFolder() {
    QString base = QStringLiteral("C:\\ProgramData");
    wchar_t* path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path)))
        base = QString::fromWCharArray(path);
    // Freed whether or not the call succeeded, as the function requires; a null pointer does no
    // harm.
    CoTaskMemFree(path);
    return QDir::cleanPath(QDir::fromNativeSeparators(base) + QStringLiteral("/QUAR ZT"));
}

// A service has no console: what the watch says goes to a log beside its
// settings, so that a refused settings file can be read somewhere. Its
// standard streams have no descriptor to reopen, so the log's is put in
// their place.
void sendOutputTo(const QString& folder) {
    QDir().mkpath(folder);
    const std::wstring log =
        QDir::toNativeSeparators(folder + QStringLiteral("/service.log")).toStdWString();
    // Append access alone makes each write land at the end of the file, and OPEN_ALWAYS keeps what
    // earlier runs wrote. The sharing flags let others read, rename or delete the log while the
    // service has it open.
    const HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without a log the service still runs; its messages are just not kept.
    if (file == INVALID_HANDLE_VALUE)
        return;
    // On success the descriptor owns the handle and closes it; only on failure does the handle
    // have to be closed by hand.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_APPEND);
    if (fd < 0) {
        CloseHandle(file);
        return;
    }
    // Descriptors 1 and 2 become duplicates of their own, so closing fd leaves them open.
    _dup2(fd, 1);
    _dup2(fd, 2);
    _close(fd);
    // Code that asks Windows for the standard handles, instead of using the C streams, reaches the
    // log too.
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
}

} // namespace

bool serviceRequested(int argc, const char* const argv[]) {
    return argc == 2 && std::strcmp(argv[1], "--service") == 0;
}

ServiceArguments serviceArguments(const QString& folder) {
    ServiceArguments result;
    result.arguments << QStringLiteral("quar-zt-cli") << QStringLiteral("watch");
    QFile settings(folder + QStringLiteral("/service.ini"));
    QStringList given;
    // Only a missing file brings in the defaults. One that cannot be opened is a failure, and one
    // without any options adds none of them, not even --all.
    if (settings.exists()) {
        if (!settings.open(QIODevice::ReadOnly)) {
            result.failure =
                QStringLiteral("%1 could not be read: %2")
                    .arg(QDir::toNativeSeparators(settings.fileName()), settings.errorString());
            return result;
        }
        QString text = QString::fromUtf8(settings.readAll());
        // A mark left in front would become part of the first line's option.
        if (text.startsWith(QChar(0xfeff)))
            text.remove(0, 1);
        static const QRegularExpression space(QStringLiteral("\\s+"));
        for (QString line : text.split(QLatin1Char('\n'))) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
                line.startsWith(QLatin1Char(';')))
                continue;
            // Only the first gap splits, so a value may hold spaces: --out "C:\My Files" gives
            // --out and C:\My Files. A line without a gap, such as --clear or --port=COM3, goes on
            // as one argument.
            const QRegularExpressionMatch gap = space.match(line);
            if (!gap.hasMatch()) {
                given << line;
                continue;
            }
            QString value = line.mid(gap.capturedEnd()).trimmed();
            // The size check keeps a lone quote, which both starts and ends the value, from being
            // taken for a pair.
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            given << line.left(gap.capturedStart()) << value;
        }
    } else {
        given << QStringLiteral("--all") << QStringLiteral("--clear")
              << QStringLiteral("--set-clock");
    }
    // Knows both forms, --out X and --out=X; a longer option that merely begins with the same
    // letters does not match.
    const auto gives = [&given](const QString& option) {
        for (const QString& g : given)
            if (g == option || g.startsWith(option + QLatin1Char('=')))
                return true;
        return false;
    };
    result.arguments << given;
    if (!gives(QStringLiteral("--out")))
        result.arguments << QStringLiteral("--out")
                         << QDir::toNativeSeparators(folder + QStringLiteral("/readers"));
    const QString password = folder + QStringLiteral("/readers.password");
    if (!gives(QStringLiteral("--password-file")) && QFile::exists(password))
        result.arguments << QStringLiteral("--password-file") << QDir::toNativeSeparators(password);
    return result;
}

int runService(const std::function<int(const QStringList& arguments)>& work) {
    Shared state;
    // Set before the thread starts, because serviceMain() and report() use it from there.
    shared = &state;
    HANDLE connectFailed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD why = 0;
    // StartServiceCtrlDispatcherW returns only when the service has stopped or the connection
    // failed, so it needs a thread of its own. why is written before the event is set and read
    // only after the wait.
    std::thread dispatcher([&] {
        SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), serviceMain},
                                        {nullptr, nullptr}};
        if (!StartServiceCtrlDispatcherW(table)) {
            why = GetLastError();
            SetEvent(connectFailed);
        }
    });
    const HANDLE either[] = {state.started, connectFailed};
    if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0) {
        dispatcher.join();
        std::fprintf(stderr,
                     "quar-zt-cli: --service is for the service control manager, which "
                     "did not answer (error %lu); run quar-zt-cli watch instead\n",
                     static_cast<unsigned long>(why));
        return Usage;
    }
    const QString folder = dataFolder();
    // Before the settings are read, so that a failure to read them is in the log.
    sendOutputTo(folder);
    const ServiceArguments arguments = serviceArguments(folder);
    int code = Usage;
    if (!arguments.failure.isEmpty()) {
        std::fprintf(stderr, "quar-zt-cli: %s\n", arguments.failure.toLocal8Bit().constData());
    } else {
        report(SERVICE_RUNNING);
        code = work(arguments.arguments);
    }
    // Flushed before finished is set, because the process may end soon after STOPPED is reported.
    std::fflush(stdout);
    std::fflush(stderr);
    // A stop the manager asked for is a success, not the signal it became.
    if (state.stopAsked.load() && code == SignalBase + SIGTERM)
        code = Done;
    // When the manager asked for the stop, onControl() has already reported it as pending.
    if (!state.stopAsked.load())
        report(SERVICE_STOP_PENDING, 5000);
    // The order matters: the code is stored before serviceMain() wakes to read it, and the join
    // keeps state alive until the dispatcher has returned.
    state.exitCode.store(code);
    SetEvent(state.finished);
    dispatcher.join();
    shared = nullptr;
    return code;
}

} // namespace cli
