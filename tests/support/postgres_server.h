#pragma once

// A PostgreSQL server of the suite's own: initdb into a temporary folder,
// reached through a Unix socket in that folder only, stopped and removed
// with the fixture. PostgreSQL will not run as root: under root the server
// runs as nobody, in a folder nobody owns.

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace testdb {

class PostgresServer {
public:
    // The newest installed server's programs; empty when none is.
    static QString binDir() {
        QDir base("/usr/lib/postgresql");
        QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(),
                  [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
        for (const QString& v : versions)
            if (QFileInfo(base.filePath(v + "/bin/initdb")).isExecutable() &&
                QFileInfo(base.filePath(v + "/bin/pg_ctl")).isExecutable())
                return base.filePath(v + "/bin");
        return {};
    }

    PostgresServer() {
        bin_ = binDir();
        if (bin_.isEmpty()) {
            reason_ = "no PostgreSQL server programs (postgresql-15) are installed";
            return;
        }
        if (!dir_.isValid()) {
            reason_ = "no temporary folder";
            return;
        }
        QDir(dir_.path()).mkdir("socket");
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("nobody");
            const group* gr = getgrnam("nogroup");
            if (!pw || !gr) {
                reason_ = "no user nobody to run the server as";
                return;
            }
            for (const QString& p : {dir_.path(), socketDir()})
                if (chown(QFile::encodeName(p).constData(), pw->pw_uid, gr->gr_gid) != 0) {
                    reason_ = "cannot hand " + p + " to nobody";
                    return;
                }
            asUser_ = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
        }
        if (!run("initdb", {"-D", dataDir(), "-U", user(), "-A", "trust", "-E", "UTF8",
                            "--locale=C", "--no-sync"}))
            return;
        start();
    }

    ~PostgresServer() { stop(); }

    // "immediate" stops it as a server that goes away does: its
    // connections are cut.
    bool stop(const QString& mode = "fast") {
        if (!started_)
            return true;
        started_ = !run("pg_ctl", {"-D", dataDir(), "-m", mode, "-w", "-t", "120", "stop"});
        return !started_;
    }

    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Started again after stop() on the same folder, socket and databases:
    // a server that goes away and comes back.
    bool start() {
        if (!started_)
            started_ =
                run("pg_ctl",
                    {"-D", dataDir(), "-l", dir_.filePath("server.log"), "-w", "-t", "120", "-o",
                     "-k " + socketDir() + " -c listen_addresses='' -c fsync=off", "start"});
        return started_;
    }

    bool started() const { return started_; }
    const QString& reason() const { return reason_; }
    QString socketDir() const { return dir_.filePath("socket"); }
    static QString user() { return "quar"; }

    // A URI for database `name` on this server; `extra` is more of its query.
    QString uri(const QString& name, const QString& extra = {}) const {
        return "postgresql:///" + name + "?host=" + socketDir() + "&user=" + user() +
               (extra.isEmpty() ? QString() : "&" + extra);
    }

    QString dataDir() const { return dir_.filePath("data"); }

private:

    bool run(const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString path = bin_ + "/" + program;
        if (asUser_.isEmpty())
            p.start(path, args);
        else
            p.start("setpriv", asUser_ + QStringList{path} + args);
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            reason_ = program + " failed: " + QString::fromLocal8Bit(p.readAll());
            return false;
        }
        return true;
    }

    QString bin_;
    QTemporaryDir dir_;
    QStringList asUser_;
    QString reason_;
    bool started_ = false;
};

} // namespace testdb
