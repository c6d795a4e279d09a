// quar-zt-cli: the reader operations from a shell or a script, one per run.

#include "cli_events.h"
#include "collect_command.h"
#include "commands.h"
#include "exit_codes.h"
#include "failure_notice.h"
#include "input_lines.h"
#include "options.h"
#include "output.h"
#include "port_listing.h"
#include "port_probe.h"
#include "progress_bar.h"
#include "reader_link.h"
#include "report.h"
#include "signal_watcher.h"
#include "standard_streams.h"
#include "terminal.h"
#include "watch_command.h"

#include "write_signals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

namespace {

bool print(FILE* out, const QByteArray& bytes) {
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) == size_t(bytes.size()) &&
           std::fflush(out) == 0;
}

bool print(FILE* out, const QString& text) {
    return print(out, text.toLocal8Bit());
}

// A run that ends before any operation: help, version, or a usage error.
int finishEarly(const cli::EarlyExit& early, const cli::StandardStreams& streams) {
    if (early.json && early.exitCode == cli::Usage) {
        print(stdout, QString::fromUtf8(QJsonDocument(cli::usageJson(early.command, early.message))
                                            .toJson(QJsonDocument::Compact)) +
                          QLatin1Char('\n'));
        // A nightly collect's mistake reaches cron's mail and the journal
        // as well, which see standard error only.
        if (early.command == QLatin1String("collect")) {
            cli::Output output([] { return false; });
            cli::FailureNotice(output).say(QStringLiteral("quar-zt-cli: %1").arg(early.message));
        }
    } else if (early.toStdout || !early.bytes.isEmpty()) {
        // Help, the version, a completion script: what did not all arrive
        // (a full disk, a closed pipe) is no success.
        if (!print(stdout, early.bytes.isEmpty() ? early.text.toLocal8Bit() : early.bytes)) {
            const QString why = streams.outClosed ? cli::Output::closedText()
                                                  : QString::fromLocal8Bit(std::strerror(errno));
            print(stderr,
                  QStringLiteral("quar-zt-cli: cannot write to standard output: %1\n").arg(why));
            return early.exitCode == cli::Done ? int(cli::FileError) : early.exitCode;
        }
    } else {
        print(stderr, early.text);
    }
    return early.exitCode;
}

// The same file as standard output, whatever name it was given (/dev/stdout,
// /proc/self/fd/1, the file the shell redirected to): the records then take
// standard output, as with "-", instead of being written over by messages.
bool isStandardOutput(const QString& file) {
    return file == QLatin1String("-") || cli::sameFileAs(file, cli::kStandardOutput);
}

// What could not be said is a failure of its own: a script reading the
// output would otherwise take a run as done that it never heard of.
int finishOutput(cli::Output& output, int code, int signal) {
    const QString failure = output.outFailure();
    if (failure.isEmpty())
        return code;
    output.err(QStringLiteral("quar-zt-cli: cannot write to standard output: %1\n").arg(failure));
    if (signal != 0)
        return cli::SignalBase + signal;
    return code == cli::Done ? int(cli::FileError) : code;
}

int run(const cli::Invocation& inv, const cli::StandardStreams& streams) {
    const cli::ChosenPort chosen = cli::resolvePort(inv);
    if (chosen.refused)
        return finishEarly(*chosen.refused, streams);

    // A reader of standard output that goes away, or a file-size limit,
    // makes a write fail with its reason instead of killing the run with the
    // port in mid-exchange.
    termination::ignoreWriteSignals();

    serial::ReaderLink link;
    // No window to keep alive: a reply wait sleeps on the port.
    link.setPumpsEvents(false);
    // SIGINT, SIGTERM and SIGHUP stop the run in an orderly way: the link's
    // stop ends a reply wait at once and keeps any command from going out
    // after the signal. Only the first counts.
    std::function<void()> stop = [&link] { link.abort(); };
    bool stopping = false;
    const termination::SignalWatcher termination([&stop, &stopping](int) {
        if (!std::exchange(stopping, true))
            stop();
    });
    const auto signalled = [&termination] { return termination.firstSignal() != 0; };
    link.stopWhen(signalled);
    cli::Output output(signalled, streams.outClosed);

    if (inv.command == QLatin1String("collect") || inv.command == QLatin1String("watch")) {
        const cli::CollectContext context{
            inv, output, [&termination] { return termination.firstSignal(); }, stop};
        const int code = inv.command == QLatin1String("collect") ? cli::runCollect(context)
                                                                 : cli::runWatch(context);
        return finishOutput(output, code, termination.firstSignal());
    }

    const ops::Port port = chosen.port;
    cli::Report report(inv.command, port);
    const bool stdoutTaken = inv.command == QLatin1String("upload") && isStandardOutput(inv.file);
    const auto results = [&output, stdoutTaken](const QString& text) {
        stdoutTaken ? output.err(text) : output.out(text);
    };

    cli::Ending ending;
    if (inv.command == QLatin1String("ports")) {
        ending = inv.probe ? cli::probePorts(inv, report, output, stop)
                           : cli::listPorts(inv, report, output);
    } else {
        cli::Terminal terminal(signalled);
        // Not over records shown on the same terminal.
        cli::ProgressBar progress(inv.command == QLatin1String("upload") && !inv.json &&
                                  cli::isTerminal(cli::kStandardError) &&
                                  !(stdoutTaken && cli::isTerminal(cli::kStandardOutput)));
        cli::CliEvents events(report, output, terminal, progress, signalled,
                              {inv.json, inv.yes, stdoutTaken});
        ops::Operations ops(link, events, [] { return QDateTime::currentDateTime(); });
        ending = cli::runReaderCommand({inv, port, ops, events, report, terminal, output});
    }
    if (const int signal = termination.firstSignal();
        signal != 0 && ending.status != ops::Status::Done && !ending.outlivesStop) {
        ending = {ops::Status::Cancelled, false, signal};
    }

    if (inv.json) {
        results(
            QString::fromUtf8(QJsonDocument(report.json(ending)).toJson(QJsonDocument::Compact)) +
            QLatin1Char('\n'));
    } else if (ending.status == ops::Status::Done && !ending.usage) {
        results(report.humanLines());
    }
    return finishOutput(output, cli::exitCode(ending), termination.firstSignal());
}

} // namespace

int main(int argc, char* argv[]) {
    const cli::StandardStreams streams = cli::holdClosedStreams();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quar-zt-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUAR_ZT_VERSION));

    const cli::Parsed parsed = cli::parseArguments(argc, argv);
    if (!parsed.invocation)
        return finishEarly(parsed.early, streams);
    return run(*parsed.invocation, streams);
}
