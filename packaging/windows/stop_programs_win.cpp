// quar-zt-stop SERVICE FOLDER SECONDS: the installer's and the uninstaller's
// helper. Stops the service and asks every program of the package running
// from FOLDER to stop (a window is closed, a console program gets
// Ctrl+Break, which the watch takes as a stop: the reader relocked, what
// came kept), then waits up to SECONDS for all of them. Nothing is killed:
// a collection is never cut off half-way. Exit 0 when nothing of the package
// runs any more; 1, naming what still runs, when something did not stop (a
// service it stopped is then started again).
// No Qt, linked statically: it runs from the installer's temporary folder.

// windows.h first: tlhelp32.h needs its types.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

struct ServiceHandle {
    SC_HANDLE h = nullptr;
    explicit ServiceHandle(SC_HANDLE handle) : h(handle) {}
    ~ServiceHandle() {
        if (h)
            CloseServiceHandle(h);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
};

ULONGLONG deadline = 0;

bool timeLeft() {
    return GetTickCount64() < deadline;
}

std::wstring lower(std::wstring s) {
    for (wchar_t& c : s)
        c = wchar_t(towlower(c));
    return s;
}

// True when the service is stopped or does not exist; says why not.
// wasRunning: it ran, and this stopped it.
bool stopService(const wchar_t* name, bool& wasRunning) {
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.h) {
        std::wprintf(L"the service control manager could not be reached (error %lu)\n",
                     GetLastError());
        return false;
    }
    const ServiceHandle service(OpenServiceW(manager.h, name, SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service.h) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
            return true;
        std::wprintf(L"the service %ls could not be opened (error %lu)\n", name, GetLastError());
        return false;
    }
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.h, &status)) {
        std::wprintf(L"the service %ls does not say its state (error %lu)\n", name, GetLastError());
        return false;
    }
    wasRunning = status.dwCurrentState == SERVICE_RUNNING;
    if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING) {
        SERVICE_STATUS after{};
        if (!ControlService(service.h, SERVICE_CONTROL_STOP, &after) &&
            GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
            std::wprintf(L"the service %ls refused to stop (error %lu)\n", name, GetLastError());
            return false;
        }
    }
    while (QueryServiceStatus(service.h, &status) && status.dwCurrentState != SERVICE_STOPPED) {
        if (!timeLeft()) {
            std::wprintf(L"the service %ls did not stop in time\n", name);
            return false;
        }
        Sleep(200);
    }
    return status.dwCurrentState == SERVICE_STOPPED;
}

// A run that changes nothing leaves the service as it found it.
void startService(const wchar_t* name) {
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const ServiceHandle service(manager.h ? OpenServiceW(manager.h, name, SERVICE_START) : nullptr);
    if (!service.h || !StartServiceW(service.h, 0, nullptr))
        std::wprintf(L"; the service %ls could not be started again (error %lu)\n", name,
                     GetLastError());
}

struct Running {
    DWORD pid;
    std::wstring path;
};

// The package's programs running from folder, this helper left out.
std::vector<Running> packagePrograms(const std::wstring& folder) {
    static const wchar_t* const names[] = {L"quar-zt.exe", L"quar-zt-demo.exe", L"quar-zt-cli.exe"};
    std::vector<Running> found;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.h == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.h, &entry); more;
         more = Process32NextW(snapshot.h, &entry)) {
        bool ours = false;
        for (const wchar_t* n : names)
            ours = ours || _wcsicmp(entry.szExeFile, n) == 0;
        if (!ours || entry.th32ProcessID == GetCurrentProcessId())
            continue;
        const Handle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        wchar_t path[MAX_PATH * 4];
        DWORD size = DWORD(std::size(path));
        // One that cannot be asked where it runs from is counted as ours:
        // better a refused install than a half-replaced one.
        std::wstring where = folder + L"\\" + entry.szExeFile;
        if (process.h && QueryFullProcessImageNameW(process.h, 0, path, &size))
            where.assign(path, size);
        const std::wstring dir = lower(where.substr(0, where.find_last_of(L"\\/")));
        if (dir == lower(folder))
            found.push_back({entry.th32ProcessID, where});
    }
    return found;
}

BOOL CALLBACK closeWindowsOf(HWND window, LPARAM pid) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == DWORD(pid) && IsWindowVisible(window))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

BOOL WINAPI ignoreBreak(DWORD) {
    return TRUE;
}

void askToStop(DWORD pid) {
    EnumWindows(closeWindowsOf, LPARAM(pid));
    // A console program: Ctrl+Break on its console, which this helper
    // borrows for the moment and ignores itself.
    FreeConsole();
    if (AttachConsole(pid)) {
        SetConsoleCtrlHandler(ignoreBreak, TRUE);
        GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
        FreeConsole();
    }
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 4) {
        std::wprintf(L"usage: quar-zt-stop SERVICE FOLDER SECONDS\n");
        return 2;
    }
    const wchar_t* service = argv[1];
    std::wstring folder = argv[2];
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    deadline = GetTickCount64() + ULONGLONG(_wtoi(argv[3])) * 1000;

    bool wasRunning = false;
    if (!stopService(service, wasRunning))
        return 1;
    std::vector<Running> running = packagePrograms(folder);
    std::vector<DWORD> asked;
    while (!running.empty()) {
        for (const Running& r : running) {
            bool already = false;
            for (DWORD a : asked)
                already = already || a == r.pid;
            if (!already) {
                askToStop(r.pid);
                asked.push_back(r.pid);
            }
        }
        if (!timeLeft()) {
            std::wprintf(L"still running after being asked to stop: %ls (process %lu); "
                         L"stop it and try again\n",
                         running.front().path.c_str(), running.front().pid);
            if (wasRunning)
                startService(service);
            return 1;
        }
        Sleep(200);
        running = packagePrograms(folder);
    }
    return 0;
}
