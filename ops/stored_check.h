#pragma once

// The check passes' comparison with what the database committed: each
// record the reader sends again is compared with the stored one at its
// position. A record beyond the last stored may have been scanned since, or
// be a reply garbled on the line: it is offered for storing only once a
// following pass has read it back the same, as the file's check does.

#include <QByteArray>
#include <QList>

namespace ops {

class StoredCheck {
public:
    explicit StoredCheck(QList<QByteArray> stored) : m_stored(std::move(stored)) {}

    void startPass();
    // False: the record differs from the stored one.
    bool write(const QByteArray& record);

    // After the pass's end marker: the reader held exactly the stored records.
    bool matched() const { return m_differing == 0 && m_sequence == m_stored.size(); }
    // The first stored record (from 1) that differed or was missing; 0 for none.
    int differingRecord() const;

    // After a pass that did not match: everything the reader holds that can
    // be stored now (the stored records and those beyond them that read back
    // as the pass before found them), or an empty list when nothing is new.
    QList<QByteArray> settle();
    // The database took settle()'s records: they are what is compared now.
    void stored(QList<QByteArray> records) { m_stored = std::move(records); }
    qint64 records() const { return m_stored.size(); }

private:
    QList<QByteArray> m_stored;
    QList<QByteArray> m_pending; // beyond the stored, as the pass before found them
    QList<QByteArray> m_beyond;  // this pass's
    qint64 m_sequence = 0;
    int m_differing = 0;
};

} // namespace ops
