#include "command_table.h"

namespace cli {

// Each defined at the end of its file in commands/.
namespace commands {
extern const Command ports, identify, clock, setClock, params, clear, password, upload, collect,
    watch;
} // namespace commands

namespace {
const Command* const kTable[] = {
    &commands::ports,   &commands::identify, &commands::clock,    &commands::setClock,
    &commands::params,  &commands::clear,    &commands::password, &commands::upload,
    &commands::collect, &commands::watch,
};
} // namespace

std::span<const Command* const> commandTable() {
    return kTable;
}

const Command* findCommand(const QString& name) {
    for (const Command* c : kTable) {
        if (name == QLatin1String(c->name))
            return c;
    }
    return nullptr;
}

} // namespace cli
