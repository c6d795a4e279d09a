#include "termination.h"

#include <QCoreApplication>

namespace cli {

TerminationWatch::TerminationWatch(std::function<void(int)> onSignal)
    : m_watcher([this, onSignal = std::move(onSignal)](int signal) {
          if (m_signal == 0)
              m_signal = signal;
          onSignal(signal);
      }) {}

int TerminationWatch::received() {
    if (m_signal == 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return m_signal;
}

} // namespace cli
