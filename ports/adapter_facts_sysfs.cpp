// An adapter's facts from the kernel's device tree (Linux): each is a file
// or a link there, read as it is and never through the port itself.
//
// class/tty/ttyUSB0/device leads to the driver's port: for a USB serial
// converter (ftdi_sio, cp210x, ch341, pl2303) the usb-serial port, which has
// the driver link and, with ftdi_sio, latency_timer; for cdc_acm the USB
// interface. The USB device with its ids and serial number is the nearest
// folder above that holds idVendor.

#include "adapter_facts.h"

#include "device_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ports {

namespace {

struct Attribute {
    std::optional<QByteArray> value; // without the newline the kernel ends it with
    QString problem;                 // the system's words when there is no value
};

// A sysfs attribute is a page at most; a file that is not one (a FIFO
// planted in a made-up tree) must not hold the listing up.
Attribute readAttribute(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {std::nullopt, QString::fromLocal8Bit(std::strerror(errno))};
    QByteArray bytes(4096, Qt::Uninitialized);
    ssize_t n = 0;
    do {
        n = ::read(fd, bytes.data(), size_t(bytes.size()));
    } while (n < 0 && errno == EINTR);
    const int readError = errno;
    ::close(fd);
    if (n < 0)
        return {std::nullopt, QString::fromLocal8Bit(std::strerror(readError))};
    bytes.truncate(n);
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    return {bytes, {}};
}

std::optional<quint16> hexId(const QString& path) {
    const Attribute a = readAttribute(path);
    if (!a.value)
        return std::nullopt;
    bool ok = false;
    const uint id = a.value->trimmed().toUInt(&ok, 16);
    if (!ok || id > 0xffff)
        return std::nullopt;
    return quint16(id);
}

// The class/tty entry of device: by the device's numbers, whatever its node
// is called, else by the name the kernel gives it under /dev.
QString ttyEntry(const QString& device, const QString& deviceTree) {
    const QString path = serial::devicePath(device);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode)) {
        const QString byNumber = QStringLiteral("%1/dev/char/%2:%3")
                                     .arg(deviceTree)
                                     .arg(major(st.st_rdev))
                                     .arg(minor(st.st_rdev));
        if (QFileInfo::exists(byNumber + QStringLiteral("/device")))
            return byNumber;
    }
    if (!path.startsWith(QLatin1String("/dev/")))
        return {};
    return deviceTree + QStringLiteral("/class/tty/") + QFileInfo(path).fileName();
}

} // namespace

AdapterFacts adapterFactsIn(const QString& device, const QString& deviceTree) {
    AdapterFacts facts;
    const QString entry = ttyEntry(device, deviceTree);
    if (entry.isEmpty())
        return facts;
    const QString port = QFileInfo(entry + QStringLiteral("/device")).canonicalFilePath();
    if (port.isEmpty())
        return facts;
    const QString driver = QFileInfo(port + QStringLiteral("/driver")).canonicalFilePath();
    if (!driver.isEmpty())
        facts.driver = QFileInfo(driver).fileName();

    // Only ftdi_sio has the file; where it is missing there is no timer.
    const QString latency = port + QStringLiteral("/latency_timer");
    if (QFileInfo(latency).exists()) {
        facts.latencySource = entry + QStringLiteral("/device/latency_timer");
        const Attribute a = readAttribute(latency);
        bool ok = false;
        const int ms = a.value ? a.value->trimmed().toInt(&ok) : 0;
        if (!a.value) {
            facts.latency = AdapterFacts::Latency::Unreadable;
            facts.latencyProblem = a.problem;
        } else if (!ok || ms < 0 || ms > 255) {
            facts.latency = AdapterFacts::Latency::Unreadable;
            facts.latencyProblem = QStringLiteral("latency_timer holds no number of milliseconds");
        } else {
            facts.latency = AdapterFacts::Latency::Known;
            facts.latencyMs = ms;
        }
    }

    // Up to the USB device, never above the tree itself.
    const QString top = QFileInfo(deviceTree).canonicalFilePath();
    for (QString dir = port; dir.startsWith(top + QLatin1Char('/')); dir = QFileInfo(dir).path()) {
        if (!QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            continue;
        facts.vendorId = hexId(dir + QStringLiteral("/idVendor"));
        facts.productId = hexId(dir + QStringLiteral("/idProduct"));
        if (const Attribute serial = readAttribute(dir + QStringLiteral("/serial")); serial.value)
            facts.serialNumber = QString::fromUtf8(*serial.value);
        break;
    }
    return facts;
}

AdapterFacts adapterFacts(const QString& device) {
    return adapterFactsIn(device, QStringLiteral("/sys"));
}

} // namespace ports
