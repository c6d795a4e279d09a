#pragma once

// The trace a run writes, made by a front end from --trace FILE and handed
// to its links: one file, or with {port} in FILE one file per reader. A link
// is given a trace of its own (a LinkTrace); where several readers share one
// file, each line names its reader.

#include "link_trace.h"
#include "trace_file.h"

#include <QString>
#include <memory>

namespace trace {

// FILE makes one file per reader.
bool namesPort(const QString& file);

class Tracing {
public:
    // program: the program and its version, at the top of every file.
    // Nothing, with why set, when FILE without {port} cannot be used.
    static std::unique_ptr<Tracing> open(const QString& file, const QString& program,
                                         Complaint complain, QString& why);
    ~Tracing();
    Tracing(const Tracing&) = delete;
    Tracing& operator=(const Tracing&) = delete;

    // For a link that opens one reader at a time (a command on one reader,
    // the window): its file is the port's once it opens.
    std::shared_ptr<serial::LinkTrace> link();
    // For the link of the reader on device among several at once: its own
    // file, or its name on every line of the one file. From any thread.
    std::shared_ptr<serial::LinkTrace> forPort(const QString& device);

    struct State;

private:
    explicit Tracing(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace trace
