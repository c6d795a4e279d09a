#pragma once

// A made-up kernel device tree (the layout of /sys) in which chosen
// pseudo-terminals are built-in serial ports: what the utility learns of a
// machine's own port, with a simulated reader behind it, so that no test
// names or reaches a real one. It holds USB adapters too, with their driver,
// ids, serial number and latency timer, for what the listing tells of them.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class FakeDeviceTree {
public:
    QString root() const { return m_dir.path(); }

    // device (a pseudo-terminal): its name under class/tty/ leads to
    // hardware that is not on USB, as a built-in port's does.
    bool addBuiltIn(const QString& device) {
        const QString hardware = m_dir.filePath(QStringLiteral("devices/platform/serial8250"));
        const QString entry =
            m_dir.filePath(QStringLiteral("class/tty/") + QFileInfo(device).fileName());
        return QDir().mkpath(hardware) && QDir().mkpath(entry) &&
               QFile::link(hardware, entry + QStringLiteral("/device"));
    }

    struct UsbAdapter {
        QString tty;                  // its name under class/tty/: ttyUSB0
        QString driver;               // ftdi_sio, cp210x, cdc_acm
        bool usbSerial = true;        // a usb-serial port (not cdc_acm's interface)
        QByteArray idVendor = "0403"; // as the kernel writes them
        QByteArray idProduct = "6001";
        std::optional<QByteArray> serial;
        std::optional<QByteArray> latencyTimer; // "<folder>": one that cannot be read
    };

    // adapter laid out as the kernel does: the USB device (ids, serial),
    // its interface, and for a USB serial converter the port beneath it,
    // which class/tty/<tty>/device leads to and which has the driver link.
    bool addUsbAdapter(const UsbAdapter& adapter) {
        const QString usb =
            m_dir.filePath(QStringLiteral("devices/pci0000:00/usb1/1-%1").arg(++m_usbDevices));
        const QString interface =
            usb + QStringLiteral("/") + QFileInfo(usb).fileName() + QStringLiteral(":1.0");
        const QString port =
            adapter.usbSerial ? interface + QLatin1Char('/') + adapter.tty : interface;
        const QString driver =
            m_dir.filePath((adapter.usbSerial ? QStringLiteral("bus/usb-serial/drivers/")
                                              : QStringLiteral("bus/usb/drivers/")) +
                           adapter.driver);
        const QString entry = m_dir.filePath(QStringLiteral("class/tty/") + adapter.tty);
        bool ok = QDir().mkpath(port) && QDir().mkpath(driver) && QDir().mkpath(entry) &&
                  QFile::link(port, entry + QStringLiteral("/device")) &&
                  QFile::link(driver, port + QStringLiteral("/driver")) &&
                  write(usb + QStringLiteral("/idVendor"), adapter.idVendor + '\n') &&
                  write(usb + QStringLiteral("/idProduct"), adapter.idProduct + '\n');
        if (adapter.serial)
            ok = ok && write(usb + QStringLiteral("/serial"), *adapter.serial + '\n');
        if (adapter.latencyTimer) {
            const QString timer = port + QStringLiteral("/latency_timer");
            ok = ok &&
                 (*adapter.latencyTimer == "<folder>" ? QDir().mkpath(timer)
                                                      : write(timer, *adapter.latencyTimer + '\n'));
        }
        return ok;
    }

    // For Cli::setChildSetup: the program sees this tree's tty class as the
    // kernel's, in a mount namespace of its own. Exit 77 before the program
    // starts where the system allows no such thing.
    std::function<void()> asSystemTtyClass() const {
        const QByteArray ttyClass = QFile::encodeName(m_dir.filePath(QStringLiteral("class/tty")));
        return [ttyClass] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(ttyClass.constData(), "/sys/class/tty", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(77);
            // The program starts only where the kernel's folder is this one now.
            struct stat bound {};
            struct stat wanted {};
            if (::stat("/sys/class/tty", &bound) != 0 ||
                ::stat(ttyClass.constData(), &wanted) != 0 || bound.st_dev != wanted.st_dev ||
                bound.st_ino != wanted.st_ino)
                ::_exit(77);
        };
    }

private:
    static bool write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QTemporaryDir m_dir;
    int m_usbDevices = 0;
};
