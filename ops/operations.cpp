#include "operations.h"

#include "opening.h"
#include "reader_link.h"

namespace ops {

Operations::Operations(Events& events, Session::PcClock now, Backend backend)
    : m_events(events), m_link(std::make_unique<serial::ReaderLink>(
                            backend ? std::move(backend) : serial::makePortBackend())),
      m_session(*m_link, events, std::move(now)) {}

void Operations::sleepInReplyWaits() {
    m_link->setPumpsEvents(false);
}

Operations::~Operations() = default;

void Operations::stop() {
    m_link->abort();
}

void Operations::setTrace(std::shared_ptr<serial::LinkTrace> trace) {
    m_link->setTrace(std::move(trace));
}

void Operations::stopWhen(std::function<bool()> asked) {
    m_link->stopWhen(std::move(asked));
}

Outcome Operations::run(Operation operation, const std::function<void(Outcome&)>& body) {
    struct CloseOnExit {
        Session& session;
        ~CloseOnExit() { session.close(); }
    } closeOnExit{m_session};
    Outcome outcome;
    outcome.operation = operation;
    try {
        body(outcome);
    } catch (const serial::LinkAborted&) {
        // Nothing more is said or sent; the port closes on the way out.
        outcome.status = Status::Cancelled;
    }
    return outcome;
}

void Operations::fail(Outcome& outcome, Status status, Step step) {
    outcome.status = status;
    outcome.step = step;
    m_events.report(outcome);
}

bool Operations::checkPort(Outcome& outcome, const Port& port) {
    if (port) {
        outcome.device = *port;
        return true;
    }
    fail(outcome, Status::NoPort, Step::PortCheck);
    return false;
}

bool Operations::portChosen(const Port& port, Operation operation) {
    Outcome outcome;
    outcome.operation = operation;
    return checkPort(outcome, port);
}

bool Operations::opencomm(Outcome& outcome, const Port& port) {
    if (openPort(m_session, outcome, *port, StepNoted::WhenItFails))
        return true;
    m_events.report(outcome);
    return false;
}

bool Operations::openReader(Outcome& outcome, const Port& port, Refusing refusing) {
    const Opened opened =
        openToReader(m_session, outcome, *port, Looking::Connected, StepNoted::WhenItFails);
    if (opened.found)
        outcome.identification = opened.found;
    if (!opened.ready) {
        // Said while the port is still open; it closes once the message is seen.
        m_events.report(outcome);
        if (opened.found)
            m_session.close();
        return false;
    }
    if (refusing == Refusing::Protected && m_session.readerProtected()) {
        m_session.close();
        outcome.protection = true;
        fail(outcome, Status::Protected, Step::Protection);
        return false;
    }
    return true;
}

// A success only when the commands really went out: a line that went away
// on the way must not be reported as a reader set or cleared.
void Operations::sentOr(Outcome& outcome, Step step) {
    if (m_session.lineLost()) {
        fail(outcome, Status::CommError, step);
        return;
    }
    m_events.report(outcome);
}

} // namespace ops
