#include "command_table.h"

#include <algorithm>
#include <cstring>

namespace cli {

std::vector<const Command*> commandTable() {
    std::vector<const Command*> table = commandEntries();
    // By place; the name decides a tie so that the order never rests on the
    // build's listing of the files.
    std::ranges::sort(table, [](const Command* a, const Command* b) {
        return a->place != b->place ? a->place < b->place : std::strcmp(a->name, b->name) < 0;
    });
    return table;
}

const Command* findCommand(const QString& name) {
    for (const Command* c : commandEntries()) {
        if (name == QLatin1String(c->name))
            return c;
    }
    return nullptr;
}

} // namespace cli
