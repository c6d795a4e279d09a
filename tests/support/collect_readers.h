#pragma once

// Simulated readers for the command line's collect suites: a row of docked
// readers, cradles of every kind (empty, cut short, stalling, hanging up,
// missing), and what collect's report and standard error say of them.

#include "cli_process.h"
#include "collected_files.h"
#include "sim_reader.h"

#include <QChar>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

// `count` docked readers, each with records of its own and a clock a minute
// further ahead than the last; quick unless paced.
struct Readers {
    explicit Readers(int count, int records = 3, bool paced = false) {
        for (int i = 1; i <= count; ++i) {
            sim::ReaderState state;
            state.records = testfiles::recordsOf(i, records);
            state.clockOffset = std::chrono::seconds(60 * i);
            auto reader = std::make_unique<sim::SimReader>(state);
            if (!paced)
                quick(*reader);
            list.push_back(std::move(reader));
        }
    }
    QString port(int i) const { return QString::fromStdString(list[size_t(i)]->portName()); }
    sim::SimReader& operator[](int i) { return *list[size_t(i)]; }
    QStringList portArgs() const {
        QStringList args;
        for (int i = 0; i < int(list.size()); ++i)
            args << QStringLiteral("--port") << port(i);
        return args;
    }
    std::vector<std::unique_ptr<sim::SimReader>> list;
};

inline QJsonObject readerIn(const QJsonObject& report, int i) {
    return report.value(QStringLiteral("readers")).toArray().at(i).toObject();
}

// Readers by letter: d docked, e an empty cradle (the port opens, nothing
// answers), c an identification cut short, s one that stalls past its
// time-out, l one cut short that starts after it, h hangs up mid-upload, m a port that does not
// exist. Their
// --port arguments, each reader's device, and its label.
struct Cradles {
    Cradles(const QString& kinds, const Cli& cli) : sims(int(kinds.size())) {
        using namespace std::chrono_literals;
        for (int i = 0; i < kinds.size(); ++i) {
            const QChar kind = kinds[i];
            if (kind == QLatin1Char('e'))
                sims[i].setDocked(false);
            if (kind == QLatin1Char('c') || kind == QLatin1Char('s') || kind == QLatin1Char('l')) {
                sim::Fault partial;
                if (kind != QLatin1Char('s'))
                    partial.cutAfter = 5;
                partial.gapBefore = 5;
                partial.gap = 600ms; // past the 100 ms each character may take
                sims[i].setFault("V", partial);
            }
            if (kind == QLatin1Char('l'))
                sims[i].setTurnaround(200ms); // its first byte after the reply's time-out
            if (kind == QLatin1Char('h')) {
                sim::Fault hangUp;
                hangUp.hangUp = true;
                sims[i].setFault("l", hangUp, 1, 1);
            }
            devices << (kind == QLatin1Char('m') ? cli.path(QStringLiteral("ttyMISSING%1").arg(i))
                                                 : sims.port(i));
            labels << QFileInfo(devices.back()).fileName();
            args << QStringLiteral("--port") << devices.back();
        }
    }
    Readers sims;
    QStringList devices;
    QStringList labels;
    QStringList args;
};

// What collect says on standard error for a reader of Cradles that failed:
// one line, from its names to the message and the detail.
inline QString failureLine(const Cradles& c, int i, QChar kind, const QString& out) {
    const QString head = c.labels[i] + QStringLiteral("  ") + c.devices[i] + QStringLiteral("  ");
    const QString device = QStringLiteral("Device: ") + c.devices[i];
    if (kind == QLatin1Char('e'))
        return head + QStringLiteral("not-connected at identify: Reader is not Connected; ") +
               device;
    if (kind == QLatin1Char('c') || kind == QLatin1Char('s') || kind == QLatin1Char('l'))
        return head +
               QStringLiteral("communication-error at identify: Error communicating with reader; "
                              "Make sure reader is connected and powered; %1; A reader began to "
                              "answer the identify command and did not finish in time.")
                   .arg(device);
    if (kind == QLatin1Char('h'))
        return head +
               QStringLiteral("communication-error at upload: Error communicating with reader; "
                              "Make sure reader is connected and powered; %1; The records "
                              "received are in %2/%3.txt.partial.")
                   .arg(device, out, c.labels[i]);
    return head + QStringLiteral("cannot-open at open: unable to open communications port; ") +
           device + QStringLiteral("; Reason: No such file or directory");
}
