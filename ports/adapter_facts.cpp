/*
 * Puts adapter facts that were already gathered into words, without touching a device: a line for
 * the operator, a one-word state for scripts and the advice for a slow timer. factsText builds the
 * line and appends latencyFix's advice when the timer is high. Off Windows that advice names the
 * rule file from latencyRuleExample.
 */
#include "adapter_facts.h"

#include "platform_words.h"

#include <QStringList>

namespace ports {

namespace {

// Zero-padded to four lower-case digits: 0x403 gives "0403". factsText finds ids already said only
// if identity spells them the same way.
QString hex4(quint16 value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

} // namespace

QString latencyRuleExample() {
#ifdef QUAR_EXAMPLES_DIR
    // The macro has to be a string literal, since it is joined to the file name at compile time.
    return QStringLiteral(QUAR_EXAMPLES_DIR "/99-quar-zt-ftdi-latency.rules");
#else
    return QStringLiteral("99-quar-zt-ftdi-latency.rules");
#endif
}

QString latencyFix(const AdapterFacts& facts, words::Platform platform) {
    // Also covers a timer that is absent or unreadable, as latencyHigh() needs Known.
    if (!facts.latencyHigh())
        return {};
    if (platform == words::Platform::Windows)
        return QStringLiteral("lower it as an administrator in the Device Manager: the port's "
                              "Properties, Port Settings, Advanced, Latency Timer (msec) 2");
    // One arg call fills both places at once, so a "%1" inside a path is not expanded again.
    return QStringLiteral("lower it with the udev rule %1, or until the adapter is unplugged: "
                          "echo 1 | sudo tee %2")
        .arg(latencyRuleExample(), facts.latencySource);
}

QString latencyState(const AdapterFacts& facts) {
    switch (facts.latency) {
    case AdapterFacts::Latency::None:
        return QStringLiteral("none");
    case AdapterFacts::Latency::Known:
        return facts.latencyHigh() ? QStringLiteral("high") : QStringLiteral("low");
    case AdapterFacts::Latency::Unreadable:
        return QStringLiteral("unreadable");
    }
    return {};
}

QString factsText(const AdapterFacts& facts, const QString& identity, words::Platform platform) {
    // identity's parts, whole: "serial A1" is not in "serial A12".
    const QStringList said = identity.split(QStringLiteral(", "));
    QStringList parts;
    if (!facts.driver.isEmpty())
        parts << QStringLiteral("driver %1").arg(words::withoutControls(facts.driver));
    // Both ids are needed, as half a pair is not shown.
    if (facts.vendorId && facts.productId) {
        const QString ids =
            QStringLiteral("USB %1:%2").arg(hex4(*facts.vendorId), hex4(*facts.productId));
        if (!said.contains(ids))
            parts << ids;
    }
    if (!facts.serialNumber.isEmpty()) {
        // Compared as read; control characters are removed only from what is shown.
        const QString serial = QStringLiteral("serial %1").arg(facts.serialNumber);
        if (!said.contains(serial))
            parts << words::withoutControls(serial);
    }
    switch (facts.latency) {
    case AdapterFacts::Latency::None:
        break;
    case AdapterFacts::Latency::Known:
        if (facts.latencyHigh())
            parts << QStringLiteral("latency timer %1 ms: above %2 ms and not lowered; %3")
                         .arg(QString::number(facts.latencyMs), QString::number(kLowLatencyMs),
                              latencyFix(facts, platform));
        else
            parts << QStringLiteral("latency timer %1 ms").arg(facts.latencyMs);
        break;
    case AdapterFacts::Latency::Unreadable:
        parts << QStringLiteral("latency timer unknown (%1)")
                     .arg(words::withoutControls(facts.latencyProblem));
        break;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace ports
