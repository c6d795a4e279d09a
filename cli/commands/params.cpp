// params: record length, time stamping and maximum records; the reader's
// data is erased, so it is confirmed first.

#include "reader_command.h"

namespace cli {

namespace {
struct Params {
    QString length;
    bool stamp = false;
    QString max;
};

Params read(const Arguments& a) {
    for (const char* o : {"length", "stamp", "max"}) {
        if (!a.isSet(o))
            refuseUsage(QStringLiteral("params needs --length, --stamp and --max"));
    }
    const QString stamp = a.value("stamp");
    if (stamp != QLatin1String("on") && stamp != QLatin1String("off"))
        refuseUsage(QStringLiteral("--stamp takes on or off"));
    const Params p{a.value("length"), stamp == QLatin1String("on"), a.value("max")};
    // The window takes an empty box as 0; here it is a slip, and a maximum
    // of 0 would go out to a reader that erases its data.
    if (p.length.isEmpty())
        refuseUsage(QStringLiteral("--length needs a number, 4 to 150"));
    if (p.max.isEmpty())
        refuseUsage(QStringLiteral("--max needs a number, 0 to 32767"));
    return p;
}

Run parse(const Arguments& arguments) {
    return [p = read(arguments)](Runtime& r) {
        return runOnReader(r, [&p](const ReaderContext& c) {
            const ops::Outcome result = c.ops.setParameters({c.port, p.length, p.stamp, p.max});
            if (result.status == ops::Status::Declined && c.events.confirmationNeedsYes())
                return needsYes(c);
            return ended(result);
        });
    };
}
} // namespace

namespace commands {
extern const Command params{
    .name = "params",
    .summary = "set record length, time stamping and maximum records (erases the data)",
    .place = 50,
    .options = {"port", "com", "yes", "length", "stamp", "max"},
    .ownOptions = {{"length", "params: record length, 4 to 150.", "n", 50},
                   {"stamp", "params: time stamping, on or off.", "on|off", 60},
                   {"max", "params: maximum records, 0 to 32767.", "n", 70}},
    .parse = parse,
    .reportKeys = {},
};
} // namespace commands

} // namespace cli
