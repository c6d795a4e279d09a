#include "cli_process.h"

#include "figure.h"
#include "host.h"
#include "stats.h"

#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {
double cpuSeconds(const rusage& u) {
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}
} // namespace

pid_t spawnCli(const QStringList& args, const QString& outPath, const std::string& figure,
               const std::vector<std::string>& extraEnv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const QByteArray out = QFile::encodeName(outPath);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<QByteArray> storage{QByteArrayLiteral(QUAR_ZT_CLI)};
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Ahead of ours: the first of a name is the one that counts.
    std::vector<char*> env;
    for (const std::string& e : extraEnv)
        env.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw BenchFailure(figure + ": cannot start " + storage[0].toStdString() + ": " +
                           std::strerror(rc));
    return pid;
}

bool CliExit::ok() const {
    return code() == 0;
}

int CliExit::code() const {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CliExit::text() const {
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

CliExit waitForCli(pid_t pid, const std::string& figure) {
    CliExit e;
    rusage usage{};
    while (::wait4(pid, &e.status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw BenchFailure(figure + ": lost a child: " + std::strerror(errno));
    }
    e.cpu = cpuSeconds(usage);
    return e;
}

QJsonObject readJsonObject(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

double LineUse::span() const {
    return toSeconds(last - first);
}

LineUse lineUse(const std::vector<sim::LineByte>& trace, const std::string& figure) {
    if (trace.empty())
        throw BenchFailure(figure + ": nothing crossed a reader's line");
    return {lineSeconds(trace), trace.front().at, trace.back().at};
}

} // namespace bench
