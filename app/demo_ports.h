#pragma once

// The demo's port choices: its two simulated readers and nothing else. The
// menu lists only them, and "Other device…" takes only them, so the demo
// never opens a device of the machine's.

#include "port_choices.h"
#include "sim_reader.h"

#include <QSettings>

namespace demo {

// store: where a choice is remembered (the demo's own file); it must
// outlive the choices, as must both readers.
ports::PortChoices portChoices(const sim::SimReader& com1, const sim::SimReader& com2,
                               QSettings* store);

} // namespace demo
