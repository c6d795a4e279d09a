#include "output.h"

#include "file_ops.h"

namespace cli {

void Output::write(int fd, const QString& text) {
    const bool toOut = fd == 1;
    // After a failure the stream is done with: what follows would only be
    // lost too, or wait on the same full pipe.
    if ((toOut && !m_outFailure.isEmpty()) || (!toOut && m_errFailed))
        return;
    if (toOut && m_outClosed) {
        m_outFailure = closedText();
        return;
    }
    const QByteArray bytes = text.toLocal8Bit();
    const files::Outcome written =
        files::writeAll(fd, bytes.constData(), bytes.size(), m_interrupted);
    if (written.ok())
        return;
    if (toOut)
        m_outFailure = written.error;
    else
        m_errFailed = true;
}

} // namespace cli
