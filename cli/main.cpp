// quar-zt-cli: the reader operations from a shell or a script, one per run.

#include "arguments.h"
#include "output.h"
#include "platform_words.h"
#include "port_listing.h"
#include "refusal.h"
#ifdef Q_OS_WIN
#include "service.h"
#endif
#include "signal_watcher.h"
#include "standard_streams.h"
#include "tracing.h"

#include "write_signals.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace {

bool print(FILE* out, const QByteArray& bytes) {
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) == size_t(bytes.size()) &&
           std::fflush(out) == 0;
}

// A run that ends before any command: help, version, a completion, or a
// usage error.
int finishEarly(const cli::EarlyExit& early, const cli::StandardStreams& streams) {
    if (early.refusal) {
        cli::Output output([] { return false; });
        return cli::sayRefusal(output, *early.refusal);
    }
    // What did not all arrive (a full disk, a closed pipe) is no success.
    if (!print(stdout, early.bytes.isEmpty() ? early.text.toLocal8Bit() : early.bytes)) {
        const QString why = streams.outClosed ? cli::Output::closedText()
                                              : QString::fromLocal8Bit(std::strerror(errno));
        print(stderr, QStringLiteral("quar-zt-cli: cannot write to standard output: %1\n")
                          .arg(why)
                          .toLocal8Bit());
        return cli::FileError;
    }
    return cli::Done;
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

// --trace's file, opened before any reader is contacted: a file that cannot
// be used refuses the run. A write that fails later is said and the run goes on.
std::unique_ptr<trace::Tracing> openTrace(const cli::SharedOptions& shared, QString& why) {
    if (!shared.trace)
        return nullptr;
    const QString program = QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                                        QCoreApplication::applicationVersion());
    return trace::Tracing::open(
        *shared.trace, program,
        [](const QString& text) {
            print(stderr, QStringLiteral("quar-zt-cli: %1\n").arg(text).toLocal8Bit());
        },
        why);
}

// The one dispatch: the command's run, with the port chosen and the stop
// switch every command hands its work.
int run(const cli::Invocation& invocation, const cli::StandardStreams& streams) {
    const cli::ChosenPort chosen = cli::resolvePort(invocation.shared);
    if (chosen.refused) {
        cli::Output output([] { return false; }, streams.outClosed);
        return cli::sayRefusal(output, *chosen.refused);
    }
    QString traceRefused;
    const std::unique_ptr<trace::Tracing> tracing = openTrace(invocation.shared, traceRefused);
    if (invocation.shared.trace && !tracing) {
        cli::Output output([] { return false; }, streams.outClosed);
        return cli::sayRefusal(
            output, {invocation.shared.command, invocation.shared.json,
                     QStringLiteral("cannot use the trace %1: %2")
                         .arg(words::nativePath(*invocation.shared.trace), traceRefused)});
    }
    // A reader of standard output that goes away, or a file-size limit,
    // makes a write fail with its reason instead of killing the run with the
    // port in mid-exchange.
    termination::ignoreWriteSignals();
    // SIGINT, SIGTERM and SIGHUP stop the run in an orderly way through the
    // switch the command set. Only the first counts.
    std::function<void()> stop = [] {};
    bool stopping = false;
    const termination::SignalWatcher termination([&stop, &stopping](int) {
        if (!std::exchange(stopping, true))
            stop();
    });
    const auto signalled = [&termination] { return termination.firstSignal() != 0; };
    cli::Output output(signalled, streams.outClosed);
    cli::Runtime runtime{invocation.shared,
                         *invocation.command,
                         output,
                         [&termination] { return termination.firstSignal(); },
                         stop,
                         chosen.port,
                         tracing.get()};
    const int code = invocation.run(runtime);
    return finishOutput(output, code, termination.firstSignal());
}

} // namespace

int main(int argc, char* argv[]) {
    const cli::StandardStreams streams = cli::holdClosedStreams();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quar-zt-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUAR_ZT_VERSION));

#ifdef Q_OS_WIN
    if (cli::serviceRequested(argc, argv))
        return cli::runService([&streams](const QStringList& arguments) {
            const cli::Parsed parsed = cli::readArguments(arguments);
            return parsed.invocation ? run(*parsed.invocation, streams)
                                     : finishEarly(parsed.early, streams);
        });
#endif
    const cli::Parsed parsed = cli::readArguments(argc, argv);
    if (!parsed.invocation)
        return finishEarly(parsed.early, streams);
    return run(*parsed.invocation, streams);
}
