#pragma once

// Windows only: quar-zt-cli --service, the watch as the service control
// manager starts it, its options from the administrator's settings file.

#include <QString>
#include <QStringList>

#include <functional>

namespace cli {

// The service's name for sc and net, as the installer creates it.
inline constexpr const wchar_t* kServiceName = L"quar-zt-watch";

// True when the program was started as quar-zt-cli --service.
bool serviceRequested(int argc, const char* const argv[]);

// The watch's arguments, the program's name first: the defaults (--all,
// --clear, --set-clock) or the settings file's lines, then --out and, when
// the file exists, --password-file under dataFolder unless the settings
// file gives them. Each line of the settings file is an option and its
// value ("--port COM3"); empty lines and lines starting with # or ; are
// skipped. A settings file that cannot be read gives the failure's text.
struct ServiceArguments {
    QStringList arguments;
    QString failure;
};
ServiceArguments serviceArguments(const QString& dataFolder);

// Connects to the service control manager and runs work (the watch) as the
// service until it returns or the service is stopped; the service stop,
// the system's shutdown and its preshutdown end the watch as a console's
// closing does. Returns work's exit code, which the manager is told too.
int runService(const std::function<int(const QStringList& arguments)>& work);

} // namespace cli
