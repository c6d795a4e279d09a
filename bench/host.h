#pragma once

// The real window on a simulated reader, driven as the operator would drive
// it: port 1 chosen, the window shown (offscreen), buttons clicked.

#include "bench_dialogs.h"
#include "figure.h"
#include "quar_zt.h"
#include "retries.h"
#include "sim_reader.h"

#include <chrono>
#include <string>
#include <vector>

namespace bench {

using Clock = sim::Clock;

struct LineModel {
    std::chrono::microseconds byteTime;
    std::chrono::microseconds turnaround;
};

// 10 bits a byte at 9600 baud both ways; the reader answers at once.
inline constexpr LineModel kPacedLine{std::chrono::microseconds(1042),
                                      std::chrono::microseconds(0)};

// No pacing. The reader's turnaround keeps its answer from beating the drain
// the host does straight after each request; the smoke run, which measures
// nothing, gives it more room so that a loaded machine cannot break it.
LineModel unpacedLine(const Settings& settings);

// What every byte of `trace`, both ways, takes on a 9600-baud 8N1 line: ten
// bits each.
double lineSeconds(const std::vector<sim::LineByte>& trace);

// `count` distinct records of `length` characters.
std::vector<std::string> sampleRecords(int count, int length = 40);
sim::ReaderState readerWith(std::vector<std::string> records);

// How many of `records` the upload file lacks or holds otherwise than sent,
// plus any lines it holds beyond them.
int damagedRecords(const QByteArray& file, const std::vector<std::string>& records);

// True when the line ends with a whole answer to a record request that the
// host never followed with another frame.
bool endsInAnsweredRequest(const std::vector<sim::LineByte>& trace);

struct UploadTiming {
    Clock::time_point clicked;
    Clock::time_point completed; // when the completion message was given
    int damagedRecords = 0;      // records missing from the file or not as sent
};

class Host {
public:
    explicit Host(const QString& com1Device);

    // Clicks the upload button and returns once the operation has ended.
    // Throws UploadFailed unless the only message was the completion one.
    UploadTiming upload();
    // The messages of the last operation.
    QStringList messages() const;
    // What the last upload wrote.
    QByteArray uploadedBytes() const;

private:
    BenchDialogs m_dialogs;
    ui::UploadFolder m_uploadFolder;
    ui::QUAR_ZT m_window;
};

// A simulated reader with the window wired to it on port 1.
struct Rig {
    Rig(sim::ReaderState state, LineModel line);

    // Host::upload, then the file checked against the reader's records.
    UploadTiming upload();

    sim::SimReader reader;
    Host host;
};

} // namespace bench
