// Figure 5: what a full reader costs in memory over a nearly empty one. Each
// child process uploads with the window, then collects the same reader with
// a clear, its verification pass included; the simulated reader stays in
// this process, so its own records and trace do not count.

#include "collection.h"
#include "figure.h"
#include "host.h"
#include "messages.h"
#include "outcome_words.h"
#include "reader_link.h"
#include "stats.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <pthread.h>
#include <sched.h>

namespace bench {

namespace {
constexpr double kGoalKiB = 128;
constexpr int kChildDeadlineMs = 30 * 60 * 1000;
constexpr int kExitUploadFailed = 3;

// VmHWM of this process in KiB, or -1.
qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QRegularExpression hwm(QStringLiteral("^VmHWM:\\s*(\\d+)\\s*kB"),
                                 QRegularExpression::MultilineOption);
    const auto match = hwm.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Memory does not depend on timing, but tens of thousands of exchanges on
// an unpaced line lose a reply to the drain after the request as soon as
// other load holds the window's thread up for a millisecond. Real-time
// priority keeps other load off it; without the privilege, retries remain.
bool tryRealtime() {
    sched_param p{};
    p.sched_priority = 1;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

class NoEvents final : public ops::Events {
public:
    void report(const ops::Outcome&) override {}
    bool confirm(Question) override { return false; }
};

// The collection the child makes after the window's upload: the upload
// again, the file's commit, the verification pass, the clear.
QString verifiedCollection(const QString& device) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return QStringLiteral("collect: no folder for the file");
    ops::CollectRequest request;
    request.device = device;
    request.file = dir.filePath(QStringLiteral("night.txt"));
    request.clear = true;
    NoEvents events;
    serial::ReaderLink link;
    const ops::CollectResult r = ops::collect(link, events, request);
    if (r.ok() && r.verified)
        return {};
    const words::Said said = words::said(r);
    return QStringLiteral("collect: %1 %2").arg(said.text, said.detail).simplified();
}

struct Child {
    qint64 peakKiB = 0;
    double seconds = 0;
    bool realtime = false;
};

Child uploadInChild(int records, LineModel line) {
    sim::SimReader reader(readerWith(sampleRecords(records)));
    reader.setByteTime(line.byteTime);
    reader.setTurnaround(line.turnaround);

    QProcess child;
    // The child's complaints go straight to our stderr; its stdout is the figure.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto started = Clock::now();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--") + QString::fromLatin1(kMemoryChildOption),
                 QString::fromStdString(reader.portName())});
    const bool finished = child.waitForFinished(kChildDeadlineMs);
    const QByteArray out = child.readAllStandardOutput();
    const bool normal = finished && child.exitStatus() == QProcess::NormalExit;
    if (normal && child.exitCode() == kExitUploadFailed) {
        const QString said = QString::fromLocal8Bit(out).trimmed();
        throw UploadFailed("memory: the child's upload failed: " + said.toStdString(), said,
                           said == QString::fromLatin1(words::messages::commError) &&
                               endsInAnsweredRequest(reader.trace()));
    }
    if (!normal || child.exitCode() != 0)
        throw BenchFailure("memory: the child uploading " + std::to_string(records) +
                           " records failed: " + child.errorString().toStdString() + " " +
                           out.toStdString());
    // "VmHWM_KiB <n> realtime <0|1>"
    const QList<QByteArray> fields = out.simplified().split(' ');
    bool ok = false;
    const qint64 kib = fields.value(1).toLongLong(&ok);
    if (!ok)
        throw BenchFailure("memory: unreadable child output: " + out.toStdString());
    return {kib, toSeconds(Clock::now() - started), fields.value(3) == "1"};
}
} // namespace

int runMemoryChild(const QString& device) {
    const bool realtime = tryRealtime();
    try {
        Host host(device);
        host.upload();
        if (const QString failed = verifiedCollection(device); !failed.isEmpty()) {
            std::fputs(qPrintable(failed), stdout);
            return kExitUploadFailed;
        }
    } catch (const UploadFailed& e) {
        // What the window said is all the parent needs to tell a lost reply.
        std::fputs(qPrintable(e.message), stdout);
        return kExitUploadFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "memory child: %s\n", e.what());
        return 1;
    }
    const qint64 kib = peakResidentKiB();
    if (kib < 0) {
        std::fprintf(stderr, "memory child: no VmHWM in /proc/self/status\n");
        return 1;
    }
    std::printf("VmHWM_KiB %lld realtime %d\n", static_cast<long long>(kib), realtime ? 1 : 0);
    return 0;
}

FigureResult memoryPeak(const Settings& settings) {
    const int small = settings.smoke ? 10 : 100;
    const int large = settings.smoke ? 200 : 32767;
    const LineModel line = unpacedLine(settings);
    Retries retries(3);
    const Child a = retryFailedUploads([&] { return uploadInChild(small, line); }, retries);
    const Child b = retryFailedUploads([&] { return uploadInChild(large, line); }, retries);
    const double extra = double(b.peakKiB - a.peakKiB);

    FigureResult f;
    f.key = QStringLiteral("memory_peak");
    f.title = QStringLiteral("Peak memory, upload and verified collect of %1 rec over %2")
                  .arg(large)
                  .arg(small);
    f.measured = QStringLiteral("%1 KiB more (%2 vs %3 KiB)")
                     .arg(extra, 0, 'f', 0)
                     .arg(b.peakKiB)
                     .arg(a.peakKiB);
    f.goal = QStringLiteral("< %1 KiB more").arg(kGoalKiB);
    f.met = extra < kGoalKiB;
    f.values = {
        {QStringLiteral("extra_kib"), extra},
        {QStringLiteral("small_records"), small},
        {QStringLiteral("small_vmhwm_kib"), double(a.peakKiB)},
        {QStringLiteral("large_records"), large},
        {QStringLiteral("large_vmhwm_kib"), double(b.peakKiB)},
        {QStringLiteral("large_upload_s"), rounded(b.seconds, 1)},
        {QStringLiteral("child_realtime"), a.realtime && b.realtime},
        {QStringLiteral("runs"), 1},
    };
    retries.addTo(f.values);
    f.note = retries.note();
    return f;
}

} // namespace bench
