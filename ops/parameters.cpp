#include "operations.h"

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

Outcome Operations::setParameters(const ParametersRequest& request) {
    return run(Operation::Parameters, [&](Outcome& outcome) {
        if (!checkPort(outcome, request.port))
            return;
        const auto invalid = [&](Invalid what) {
            outcome.invalid = what;
            fail(outcome, Status::InvalidInput, Step::Input);
        };
        const std::optional<int> length = boxNumber(request.recordLength, 32767);
        if (!length)
            return invalid(Invalid::RecordLength);
        const std::optional<int> maxRecords = boxNumber(request.maxRecords, 32767);
        if (!maxRecords)
            return invalid(Invalid::MaxRecords);
        if (*length < 4 || *length > 150)
            return invalid(Invalid::RecordLength);
        if (!m_events.confirm(Events::Question::EraseAll)) {
            outcome.status = Status::Declined;
            outcome.step = Step::Confirm;
            return;
        }
        if (!openReader(outcome, request.port, Refusing::Protected))
            return;
        m_session.setParameters(*length, request.timeStamping, *maxRecords);
        m_session.close();
        sentOr(outcome, Step::Parameters);
    });
}

} // namespace ops
