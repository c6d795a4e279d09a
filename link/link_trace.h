#pragma once

// What a trace of the line is told: every byte each way and the opening and
// closing of the port, in the order they happen. The link calls it, on the
// link's thread; with none set, nothing is spent on it.

#include "port_backend.h"

#include <QByteArray>
#include <QString>

namespace serial {

struct OpenFailure;

class LinkTrace {
public:
    virtual ~LinkTrace() = default;

    virtual void opened(const QString& path, const LowLatency& lowLatency) = 0;
    virtual void openFailed(const OpenFailure& failure) = 0;
    // lineLost: the port closed because the line went away.
    virtual void closed(bool lineLost) = 0;
    // The frame as it may be shown: a secret in it already masked, the
    // length as sent.
    virtual void sent(const QByteArray& shown) = 0;
    // Characters taken from the line: a reply's or those a drain discarded.
    virtual void received(const QByteArray& bytes) = 0;
};

} // namespace serial
