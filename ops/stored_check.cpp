#include "stored_check.h"

namespace ops {

void StoredCheck::startPass() {
    m_sequence = 0;
    m_differing = 0;
    m_beyond.clear();
}

bool StoredCheck::write(const QByteArray& record) {
    ++m_sequence;
    if (m_sequence <= m_stored.size()) {
        if (record != m_stored[m_sequence - 1]) {
            m_differing = int(m_sequence);
            return false;
        }
        return true;
    }
    m_beyond.append(record);
    return true;
}

int StoredCheck::differingRecord() const {
    if (m_differing != 0)
        return m_differing;
    return m_sequence < m_stored.size() ? int(m_sequence) + 1 : 0;
}

QList<QByteArray> StoredCheck::settle() {
    // The stored records did not read back: what the pass before found
    // beyond them waits on.
    if (differingRecord() != 0)
        return {};
    qsizetype confirmed = 0;
    while (confirmed < m_beyond.size() && confirmed < m_pending.size() &&
           m_beyond[confirmed] == m_pending[confirmed])
        ++confirmed;
    m_pending = m_beyond.mid(confirmed);
    if (confirmed == 0)
        return {};
    return m_stored + m_beyond.first(confirmed);
}

} // namespace ops
