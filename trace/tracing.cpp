/*
 * Turns the events of serial links into lines of trace files. Tracing::open makes the shared
 * State; link and forPort hand out Channels that hold it too, so the files last as long as a
 * Channel needs them. A Channel takes the callbacks of a link, gathers received bytes and passes
 * finished lines to a TraceFile, which State::fileFor makes once per name and keeps. Locks nest in
 * one order, the Channel's, then State's, then the file's; taking them the other way round could
 * deadlock.
 */
#include "tracing.h"

#include "adapter_facts.h"
#include "file_name.h"
#include "reader_link.h"
#include "trace_lines.h"

#include <QDateTime>
#include <QDir>
#include <cstring>
#include <map>
#include <mutex>

namespace trace {

namespace {
const QString kPort = QStringLiteral("{port}");

// Bytes that come closer together than this are one line: a character
// takes about 1 ms on the line, so a new line marks a real pause.
constexpr qint64 kGapMicros = 5000;
constexpr qsizetype kMostOnALine = 64;

QByteArray openErrorName(serial::OpenError kind) {
    switch (kind) {
    case serial::OpenError::None:
        return "none";
    case serial::OpenError::NotFound:
        return "not found";
    case serial::OpenError::PermissionDenied:
        return "permission denied";
    case serial::OpenError::InUse:
        return "in use";
    case serial::OpenError::Other:
        break;
    }
    // Reached by Other and by a value outside the enumeration.
    return "other";
}

QByteArray lowLatencyText(const serial::LowLatency& l) {
    using State = serial::LowLatency::State;
    switch (l.state) {
    case State::NotTried:
        return "not asked";
    case State::Set:
        return "set by this open";
    case State::AlreadySet:
        return "already set";
    case State::EventCharacter:
        return "the reply's end (CR) sends the adapter's buffer";
    case State::NotAvailable:
        break;
    }
    return "not available: " + QByteArray(std::strerror(l.error)) + " (errno " +
           QByteArray::number(l.error) + ')';
}

QByteArray factsText(const QString& path) {
    const ports::AdapterFacts f = ports::adapterFacts(path);
    if (!f.known())
        return "nothing known of the adapter";
    QByteArray text = "driver " + (f.driver.isEmpty() ? QByteArray("unknown") : f.driver.toUtf8());
    const auto hex = [](std::optional<quint16> id) {
        return id ? QByteArray::number(*id, 16).rightJustified(4, '0') : QByteArray("????");
    };
    text += ", usb " + hex(f.vendorId) + ':' + hex(f.productId);
    if (!f.serialNumber.isEmpty())
        text += ", serial " + f.serialNumber.toUtf8();
    text += ", latency " + ports::latencyState(f).toUtf8();
    if (f.latency == ports::AdapterFacts::Latency::Known)
        text += " (timer " + QByteArray::number(f.latencyMs) + " ms)";
    else if (f.latency == ports::AdapterFacts::Latency::Unreadable)
        text += " (" + f.latencyProblem.toUtf8() + ')';
    return text;
}
} // namespace

bool namesPort(const QString& file) {
    return file.contains(kPort);
}

struct Tracing::State {
    QString file;
    QString program;
    Complaint complain;
    QElapsedTimer since;
    std::mutex mutex;
    std::map<QString, std::unique_ptr<TraceFile>> files; // by name
    QString refused;                                     // names whose refusal was said

    // The file for device: the one file, or the port's own, made at the
    // first call. Nothing when it cannot be made: said once.
    TraceFile* fileFor(const QString& device, QString* why = nullptr) {
        // Held from the lookup to the insertion, so two threads that ask for the same name cannot
        // both make its file. complain can run under this lock, so it must not come back into
        // fileFor.
        const std::lock_guard lock(mutex);
        QString name = file;
        if (namesPort(file)) {
            files::NameFields fields;
            fields.port = device;
            // Each {port} is replaced; the rest of the path stays as the user gave it.
            name.replace(kPort, files::fileNameFrom(kPort, fields));
        }
        if (const auto found = files.find(name); found != files.end())
            return found->second.get();
        QString problem;
        auto made = TraceFile::open(name, since, complain, problem);
        if (!made) {
            // A caller that passes why reports the problem itself, so complain is not called as
            // well.
            if (why)
                *why = problem;
            else if (complain)
                complain(QStringLiteral("cannot use the trace %1: %2")
                             .arg(QDir::toNativeSeparators(name), problem));
            return nullptr;
        }
        // Written before the file enters the map, so no other thread can put an event ahead of
        // this heading.
        made->write(line(made->micros(), {},
                         program.toUtf8() + ": trace begun " +
                             QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8()));
        // The map owns the file and never drops an entry, so the plain pointer stays valid while
        // State lives, even as other files are added.
        return files.emplace(name, std::move(made)).first->second.get();
    }
};

namespace {
// One link's trace: received characters gathered into a line until a CR, a
// pause or another event.
class Channel final : public serial::LinkTrace {
public:
    // bound: the file stays the one given, whatever the link opens.
    Channel(std::shared_ptr<Tracing::State> state, TraceFile* file, QString reader, bool bound)
        : m_state(std::move(state)), m_file(file), m_reader(std::move(reader)), m_bound(bound) {}
    ~Channel() override {
        // Bytes still waiting for a CR or a pause would be lost without this last flush.
        const std::lock_guard lock(m_mutex);
        flushReceived();
    }

    void opened(const QString& path, const serial::LowLatency& lowLatency) override {
        const std::lock_guard lock(m_mutex);
        // Comes before the events, since a Channel that is not bound may have no file until now.
        choose(path);
        event("open " + path.toUtf8());
        event("adapter: " + factsText(path));
        event("low latency: " + lowLatencyText(lowLatency));
    }
    void openFailed(const serial::OpenFailure& failure) override {
        const std::lock_guard lock(m_mutex);
        choose(failure.path);
        event("cannot open " + failure.path.toUtf8() + ": " + openErrorName(failure.kind) + ": " +
              failure.reason.toUtf8());
    }
    void closed(bool lineLost) override {
        const std::lock_guard lock(m_mutex);
        event(lineLost ? "close: the line went away" : "close");
    }
    void sent(const QByteArray& shown) override {
        const std::lock_guard lock(m_mutex);
        event("> " + bytesText(shown));
    }
    void received(const QByteArray& bytes) override {
        const std::lock_guard lock(m_mutex);
        if (!m_file)
            return;
        const qint64 now = m_file->micros();
        // The pause is measured from the last block, not the first. Blocks at 1000, 5000 and 9000
        // make one line stamped 1000; one at 14001 is 5001 later and starts a new line. No timer
        // runs, so a pause is noticed only when the next block arrives.
        if (!m_received.isEmpty() && now - m_lastAt > kGapMicros)
            flushReceived();
        if (m_received.isEmpty())
            m_firstAt = now;
        m_lastAt = now;
        m_received += bytes;
        // Looks only at the end of what is held, so a CR inside a block does not split it. The
        // size is a threshold, not a cut: 60 bytes held and 20 more give one line of 80.
        if (m_received.endsWith('\r') || m_received.size() >= kMostOnALine)
            flushReceived();
    }

private:
    // A link that opens one reader at a time writes to the port's file.
    void choose(const QString& path) {
        if (m_bound)
            return;
        // Must precede the change of m_file, or bytes from the previous port would land in the
        // next port's file.
        flushReceived();
        if (namesPort(m_state->file) || !m_file)
            m_file = m_state->fileFor(path);
    }
    void event(const QByteArray& text) {
        // The held bytes arrived before this event, so they are written first. The caller must
        // already hold m_mutex.
        flushReceived();
        if (m_file)
            m_file->write(line(m_file->micros(), m_reader, text));
    }
    void flushReceived() {
        if (m_received.isEmpty() || !m_file)
            return;
        m_file->write(line(m_firstAt, m_reader, "< " + bytesText(m_received)));
        m_received.clear();
    }

    std::mutex m_mutex;
    std::shared_ptr<Tracing::State> m_state;
    // Owned by State; null means that events are dropped until choose finds a file.
    TraceFile* m_file;
    QString m_reader;
    bool m_bound;
    QByteArray m_received;
    qint64 m_firstAt = 0;
    qint64 m_lastAt = 0;
};
} // namespace

std::unique_ptr<Tracing> Tracing::open(const QString& file, const QString& program,
                                       Complaint complain, QString& why) {
    auto state = std::make_shared<State>();
    state->file = file;
    state->program = program;
    state->complain = std::move(complain);
    // Must start before any file is made: each TraceFile copies this timer, and the copies share
    // its zero.
    state->since.start();
    // With {port} no device is known yet, so nothing is opened here and a bad path shows only when
    // a port's file is first needed.
    if (!namesPort(file) && !state->fileFor({}, &why))
        return nullptr;
    return std::unique_ptr<Tracing>(new Tracing(std::move(state)));
}

Tracing::Tracing(std::shared_ptr<State> state) : m_state(std::move(state)) {}

Tracing::~Tracing() = default;

std::shared_ptr<serial::LinkTrace> Tracing::link() {
    TraceFile* file = namesPort(m_state->file) ? nullptr : m_state->fileFor({});
    return std::make_shared<Channel>(m_state, file, QString(), false);
}

std::shared_ptr<serial::LinkTrace> Tracing::forPort(const QString& device) {
    // fileFor ignores device when there is no {port}, so these Channels then share one TraceFile.
    const bool own = namesPort(m_state->file);
    return std::make_shared<Channel>(m_state, m_state->fileFor(device), own ? QString() : device,
                                     true);
}

} // namespace trace
