// quar-zt-sim: simulated readers on pseudo-terminals, for trying quar-zt-cli
// and scripts without hardware. Standard output carries the devices and
// nothing else, and is closed once they are out, so a script reading it to
// the end gets them and goes on while the readers serve.

#include "command_log.h"
#include "cradle_file.h"
#include "device_links.h"
#include "signal_watcher.h"
#include "sim_options.h"
#include "sim_reader.h"
#include "simulated_readers.h"
#include "write_signals.h"

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using Readers = std::vector<std::unique_ptr<sim::SimReader>>;

// A line on standard error, where everything but the devices goes.
void say(const QString& line) {
    std::fprintf(stderr, "quar-zt-sim: %s\n", qPrintable(line));
}

int failed(const QString& reason) {
    say(reason);
    return 1;
}

// The devices, one a line, then the end of standard output.
std::optional<QString> announce(const QStringList& devices) {
    const QByteArray text = devices.join(QLatin1Char('\n')).toLocal8Bit() + '\n';
    if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size()) ||
        std::fflush(stdout) != 0)
        return QStringLiteral("cannot write the devices to standard output: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    return std::nullopt;
}

// A standard channel the starter closed (`>&-`) would otherwise be taken by
// a reader's pseudo-terminal: the devices would go down its line, and
// closing standard output after them would close the reader's end.
void holdStandardChannels() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

} // namespace

int main(int argc, char* argv[]) {
    holdStandardChannels();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quar-zt-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUAR_ZT_VERSION));
    const simtool::Parsed parsed = simtool::parseOptions(QCoreApplication::arguments());
    if (parsed.exit)
        return *parsed.exit;
    const simtool::Options& options = parsed.options;

    // From here a signal ends the program through the event loop, so the
    // links are removed whenever it comes; a starter that has gone away
    // fails the write of the devices instead of killing the program.
    const termination::SignalWatcher termination([](int) { QCoreApplication::quit(); });
    termination::ignoreWriteSignals();

    // The readers record every byte on the line for the tests' sake; a run
    // of days would keep all of it. A log takes it off as it goes; one that
    // cannot be written stops the run before any device is printed. Declared
    // after the readers: it takes their last commands before they go.
    Readers readers;
    std::optional<simtool::CommandLog> log;
    if (options.logFile) {
        log.emplace(*options.logFile);
        if (!log->isOpen())
            return failed(QStringLiteral("cannot write the log %1: %2")
                              .arg(*options.logFile, log->errorString()));
    }

    for (int r = 1; r <= options.readers; ++r) {
        try {
            readers.push_back(std::make_unique<sim::SimReader>(simtool::readerState(r, options)));
        } catch (const std::system_error& e) {
            return failed(QStringLiteral("cannot make a pseudo-terminal for reader %1: %2")
                              .arg(r)
                              .arg(QString::fromLocal8Bit(e.what())));
        }
        if (options.replyGap.count() > 0) {
            sim::Fault slow;
            slow.gapBefore = 1;
            slow.gap = options.replyGap;
            readers.back()->setFault("l", slow);
        }
        if (!options.paced) {
            // Not at once: the utility empties its input right after a
            // command goes out, which a line's own time allows for, and an
            // answer already in would be thrown away.
            readers.back()->setByteTime(std::chrono::microseconds::zero());
            readers.back()->setTurnaround(std::chrono::milliseconds(10));
        }
    }

    // In their cradles as the file says before any device is printed, so a
    // script never finds a reader answering that should not.
    std::optional<simtool::CradleFile> cradles;
    if (options.cradleFile) {
        cradles.emplace(*options.cradleFile, readers, say);
        if (const auto refused = cradles->start())
            return failed(*refused);
    }

    // Declared after the readers: the links go before the devices they lead to.
    std::optional<simtool::DeviceLinks> links;
    QStringList devices;
    if (options.linkFolder)
        links.emplace(*options.linkFolder);
    for (int r = 1; r <= options.readers; ++r) {
        const QString pty = QString::fromStdString(readers[size_t(r - 1)]->portName());
        if (!links) {
            devices << pty;
            continue;
        }
        const QString name = simtool::linkName(r);
        if (const auto refused = links->add(name, pty))
            return failed(*refused);
        devices << links->pathOf(name);
    }
    if (const auto refused = announce(devices))
        return failed(*refused);

    if (log)
        log->follow(readers, devices);
    QTimer forget;
    simtool::keepTracesShort(forget, readers, log);
    return app.exec();
}
