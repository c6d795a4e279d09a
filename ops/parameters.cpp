#include "operations.h"

#include "frames.h"
#include "messages.h"
#include "reader_link.h"

namespace ops {

namespace {
// A box's whole number: empty means 0; anything but digits (pasted text can
// hold anything) or a value above `largest` is no number at all.
std::optional<int> boxNumber(const QString& text, int largest) {
    int value = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (ch.unicode() - '0');
        if (value > largest)
            return std::nullopt;
    }
    return value;
}
} // namespace

Result Operations::setParameters(const ParametersRequest& request) {
    return run([&]() -> Result {
        if (!portChosen(request.port))
            return {Status::NoPort, {}};
        const std::optional<int> length = boxNumber(request.recordLength, 32767);
        if (!length)
            return fail(Status::InvalidInput, messages::recordLengthRange);
        const std::optional<int> maxRecords = boxNumber(request.maxRecords, 32767);
        if (!maxRecords)
            return fail(Status::InvalidInput, messages::maxRecordsRange);
        if (*length < 4 || *length > 150)
            return fail(Status::InvalidInput, messages::recordLengthRange);
        if (!m_events.confirm(QString::fromLatin1(messages::confirmDelete)))
            return {Status::Declined, {}};
        if (Result opened = openReader(request.port, Protection::Refuse); !opened.ok())
            return opened;
        serial::ReaderLink& link = m_session.link();
        m_session.send(protocol::formatCommand(*length, request.timeStamping));
        m_session.sleepMs(100);
        link.drain();
        link.flush();
        m_session.send(protocol::recordLimitCommand(*maxRecords));
        link.drain();
        link.flush();
        m_session.close();
        return sentOr(messages::parametersSet);
    });
}

Result Operations::clear(const Port& port) {
    return run([&]() -> Result {
        if (!portChosen(port))
            return {Status::NoPort, {}};
        if (Result opened = openReader(port, Protection::Refuse); !opened.ok())
            return opened;
        m_session.clearRecords();
        m_session.close();
        return sentOr(messages::readerCleared);
    });
}

} // namespace ops
