/*
 * Hands the name unchanged to serial::devicePath and returns its result.
 */
#include "port_identity.h"

#include "device_path.h"

namespace ops {

QString portPath(const QString& name) {
    return serial::devicePath(name);
}

} // namespace ops
