// Preloaded into a host process (LD_PRELOAD) that talks to simulated
// adapters: answers TIOCGSERIAL/TIOCSSERIAL on the simulator's
// pseudo-terminals as ftdi_sio does, for an unprivileged caller. Any other
// descriptor gets ENOTTY for these two calls and never reaches a device;
// every other ioctl goes to the system's.

#include "serial_shim.h"

#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

IoctlFn systemIoctl() {
    static const auto fn = reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "ioctl"));
    return fn;
}

// The state file of the simulated adapter behind fd; empty when fd is not
// one of the simulator's pseudo-terminals.
std::string stateOf(int fd) {
    const char* dir = std::getenv(sim::shim::kShimDirVariable);
    struct stat st {};
    // Unix98 pseudo-terminal slaves have majors 136 to 143.
    if (!dir || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) < 136 ||
        major(st.st_rdev) > 143)
        return {};
    char name[256];
    if (::ttyname_r(fd, name, sizeof name) != 0)
        return {};
    return sim::shim::statePath(dir, name);
}

int refuse(int error) {
    errno = error;
    return -1;
}

int serialCall(int fd, unsigned long request, serial_struct* arg) {
    const std::string path = stateOf(fd);
    sim::shim::State state;
    if (path.empty() || !sim::shim::readState(path, state))
        return refuse(ENOTTY);
    if (!arg)
        return refuse(EFAULT);
    if (request == TIOCGSERIAL) {
        if (state.getError)
            return refuse(state.getError);
        *arg = state.serial;
        return 0;
    }
    if (state.setError)
        return refuse(state.setError);
    // Without privileges: the timings stay, and of the flags only the
    // user's may change.
    if (arg->close_delay != state.serial.close_delay ||
        arg->closing_wait != state.serial.closing_wait ||
        ((arg->flags ^ state.serial.flags) & ~ASYNC_USR_MASK))
        return refuse(EPERM);
    state.serial = *arg;
    ++state.sets;
    if (!sim::shim::writeState(path, state))
        return refuse(EIO);
    return 0;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (request == TIOCGSERIAL || request == TIOCSSERIAL)
        return serialCall(fd, request, static_cast<serial_struct*>(arg));
    const IoctlFn fn = systemIoctl();
    if (!fn)
        return refuse(ENOSYS);
    return fn(fd, request, arg);
}
