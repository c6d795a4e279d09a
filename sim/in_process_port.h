#pragma once

// The link's serial backend on simulated readers in the same process: opens
// by name one of the InProcessLines it is given, and behaves as the real
// backends do, at the same line rate (the readers' own timing). Any system,
// no pseudo-terminal. When the reader sends, a posted event wakes the
// thread's event loop, so a reply wait blocks in the event pump as on a
// real port.

#include "in_process_driver.h"
#include "in_process_line.h"
#include "port_backend.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace sim {

class InProcessPort final : public serial::PortBackend {
public:
    struct Wire {
        QString device; // the name the host opens, as SimReader::portName()
        std::shared_ptr<InProcessLine> line;
        // The adapter's driver, asked for low latency on open as a real
        // one is; none: a line without such a request.
        std::shared_ptr<InProcessDriver> driver = nullptr;
    };
    // Lives on the calling thread, as the link does.
    explicit InProcessPort(std::vector<Wire> wires);
    ~InProcessPort() override;
    InProcessPort(const InProcessPort&) = delete;
    InProcessPort& operator=(const InProcessPort&) = delete;

    bool open(const QString& path) override;
    QString errorString() const override { return m_error; }
    serial::OpenError openError() const override { return m_kind; }
    void close() override;
    bool isOpen() const override { return m_line != nullptr; }
    // As a port reports a pulled cable once it has read what came before,
    // and goes on saying so once closed, until it is opened again.
    bool broken() const override { return m_line ? m_buffer.isEmpty() && m_line->gone() : m_lost; }

    qint64 available() const override { return m_buffer.size(); }
    bool pull() override;
    char take() override;
    void skip() override { m_buffer.clear(); }
    void clearInput() override;
    void write(const QByteArray& frame) override;
    serial::LowLatency lowLatency() const override { return m_lowLatency; }

private:
    bool refuse(serial::OpenError kind, const QString& why);

    std::vector<Wire> m_wires;
    std::shared_ptr<InProcessLine> m_line; // the open one
    QByteArray m_buffer;
    bool m_lost = false;  // closed with its line gone
    QObject m_wakeTarget; // on the link's thread
    // One wake-up posted and not yet handled is enough.
    std::atomic<bool> m_wakePosted{false};
    QString m_error;
    serial::OpenError m_kind = serial::OpenError::None;
    serial::LowLatency m_lowLatency;
};

} // namespace sim
