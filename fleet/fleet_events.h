#pragma once

// What the fleet tells its front end as it goes, each once, at the moment it
// is known; the front end words it. Adapters are named by their device.

#include "collection.h"
#include "outcome.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace fleet {

class FleetEvents {
public:
    virtual ~FleetEvents() = default;
    virtual void adapterAdded(const QString& device) = 0;
    // After it was missing from kMissingListings listings in a row.
    virtual void adapterRemoved(const QString& device) = 0;
    // Its port cannot be opened: once, until it can again.
    virtual void unavailable(const QString& device, const serial::OpenFailure& failure) = 0;
    // Each later poll that still cannot open it, and the first that can.
    virtual void stillUnavailable(const QString&, const serial::OpenFailure&) {}
    virtual void availableAgain(const QString&) {}
    virtual void docked(const QString& device, const QByteArray& identification) = 0;
    // A reader the fleet owed its password has it back.
    virtual void relocked(const QString& device, const ops::CollectResult& result) = 0;
    virtual void collected(const QString& device, const ops::CollectResult& result) = 0;
    // A collection, a relock, or a poll answered by bytes without a whole
    // identification (step Identify) failed. retryIn: seconds until the next
    // try while the reader stays docked; nothing when it waits for its next
    // docking, or after a stop.
    virtual void failed(const QString& device, const ops::CollectResult& result,
                        std::optional<int> retryIn) = 0;
    virtual void takenOut(const QString& device) = 0;
    // Whether anybody still hears of what is done: when not, nothing new
    // starts and the fleet ends once its work has.
    virtual bool heard() { return true; }
};

} // namespace fleet
