#include "window_fixture.h"

#include <QSerialPort>

bool WindowFixture::portReleased(const sim::SimReader& reader) const {
    QSerialPort port(QString::fromStdString(reader.portName()));
    return port.open(QIODevice::ReadWrite);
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
