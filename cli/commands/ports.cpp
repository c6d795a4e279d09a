// ports: the serial ports, adapters first; with --probe, which of them
// holds a reader.

#include "option_rules.h"
#include "port_listing.h"
#include "port_probe.h"
#include "reader_command.h"

namespace cli {

namespace {
// Checks the options into a Ports first, then either lists the serial ports or probes them for
// readers, both inside runReported and into the same Report. The returned Run captures the Ports
// by value, so it does not need the Arguments to live on.
struct Ports {
    bool probe = false;
    ProbeOptions options;
};

Ports read(const Arguments& a) {
    Ports p;
    p.options.json = a.shared().json;
    p.options.byIdRoot = byIdRoot(a);
    p.probe = a.isSet("probe");
    p.options.includeBuiltIn = a.isSet("include-built-in");
    // Only probePorts is handed these options; listPorts gets just the json flag, so without
    // --probe the built-in choice would be dropped without a word.
    if (p.options.includeBuiltIn && !p.probe)
        refuseUsage(QStringLiteral("--include-built-in goes with --probe"));
    return p;
}

Run parse(const Arguments& arguments) {
    return [p = read(arguments)](Runtime& r) {
        return runReported(r, [&](Report& report) {
            return p.probe ? probePorts(p.options, report, r.output, r.onStop, r.tracing)
                           : listPorts(p.options.json, report, r.output);
        });
    };
}
} // namespace

namespace commands {
extern const Command ports{
    .name = "ports",
    .summary = "list the serial ports, adapters first; --probe: which holds a reader",
    .place = 10,
    .options = {"probe", "include-built-in", "by-id"},
    .ownOptions = {{"probe",
                    "ports: identify the reader on every USB adapter (sends it the identify "
                    "command).",
                    nullptr, 190},
                   {"include-built-in", "ports --probe: the built-in ports too.", nullptr, 200}},
    .parse = parse,
    .reportKeys = {"ports"},
};
} // namespace commands

} // namespace cli
