#pragma once

// What the system knows of the adapter behind a port, read from its own
// device records (sysfs on Linux, the device registry on Windows) and never
// by opening the port: the driver, the USB ids and serial number, and the
// latency timer that holds received bytes back.

#include "platform_words.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace ports {

// A timer at or below this lets replies through as they come; above it
// every exchange waits for the timer.
inline constexpr int kLowLatencyMs = 2;

struct AdapterFacts {
    enum class Latency {
        None,       // the driver keeps no latency timer (cp210x, cdc_acm, a built-in port)
        Known,      // latencyMs holds it
        Unreadable, // there is one, but it could not be read: latencyProblem says why
    };

    QString driver; // ftdi_sio, cp210x, cdc_acm; on Windows the driver's service
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString serialNumber;
    Latency latency = Latency::None;
    int latencyMs = 0;
    QString latencyProblem;
    // Where the timer is kept: the sysfs file, the registry value.
    QString latencySource;

    bool known() const { return !driver.isEmpty() || vendorId.has_value(); }
    bool latencyHigh() const { return latency == Latency::Known && latencyMs > kLowLatencyMs; }
};

// The facts of device (any name for it: links are followed); nothing known
// for a device the system has no record of (a pseudo-terminal).
AdapterFacts adapterFacts(const QString& device);

#ifndef Q_OS_WIN
// The same against a device tree laid out as the kernel's sysfs at
// deviceTree (adapterFacts' is /sys).
AdapterFacts adapterFactsIn(const QString& device, const QString& deviceTree);
#endif

// The words a port's line gains: "driver ftdi_sio, latency timer 16 ms: above
// 2 ms and not lowered; lower it ...". The ids and the serial number only
// where identity (the line's words so far) does not already hold them; empty
// when nothing is known.
QString factsText(const AdapterFacts& facts, const QString& identity = {},
                  words::Platform platform = words::kThisPlatform);

// How to bring a timer above kLowLatencyMs down; empty when it is not above.
QString latencyFix(const AdapterFacts& facts, words::Platform platform = words::kThisPlatform);

// Where the udev rule that lowers an FTDI adapter's timer is installed,
// to copy into /etc/udev/rules.d.
QString latencyRuleExample();

// "low", "high", "unreadable", "none": the latency state for scripts.
QString latencyState(const AdapterFacts& facts);

} // namespace ports
