#include "window_fixture.h"

#include <QSerialPort>

bool WindowFixture::portReleased(const sim::SimReader& reader) const {
    QSerialPort port(QString::fromStdString(reader.portName()));
    return port.open(QIODevice::ReadWrite);
}

QString printable(const std::string& bytes) {
    QString out;
    for (const unsigned char ch : bytes) {
        switch (ch) {
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\0':
            out += QStringLiteral("\\0");
            break;
        default:
            if (ch < 0x20 || ch > 0x7e)
                out += QStringLiteral("\\x%1").arg(ch, 2, 16, QLatin1Char('0'));
            else
                out += QLatin1Char(char(ch));
        }
    }
    return out;
}

QString framesOf(const sim::SimReader& reader) {
    QStringList frames;
    for (const std::string& f : reader.commands())
        frames << printable(f);
    return frames.join(QLatin1Char(' '));
}

std::unique_ptr<QTimer> whenReceived(const sim::SimReader& reader, const std::string& bytes,
                                     std::function<void()> action) {
    auto timer = std::make_unique<QTimer>();
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, &reader, bytes, action = std::move(action)] {
        if (reader.received().find(bytes) == std::string::npos)
            return;
        t->stop();
        action();
    });
    timer->start(2);
    return timer;
}

ClickEveryButton::ClickEveryButton(const ui::Controls& c, int intervalMs) {
    QObject::connect(&m_timer, &QTimer::timeout, [this, &c] {
        ++m_rounds;
        for (QPushButton* b :
             {c.Command1, c.Command2, c.Command3, c.Command5, c.Command6, c.Command8, c.Command9})
            b->click();
    });
    m_timer.start(intervalMs);
}
