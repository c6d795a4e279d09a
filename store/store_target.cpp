/*
 * Turns the text a user gave for the database into a StoreTarget, or into the reason it was
 * refused. Text without a postgres scheme becomes a file name. A URI is cut from the outside in:
 * query, path, user, then host and port, each percent-decoded only after the cut, so an encoded
 * separator stays part of its value. Query parameters are applied last and override what the URI's
 * body set. Nothing here connects to a server or touches the disk.
 */
#include "store_target.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <QUrl>

namespace store {

namespace {

// The libpq keywords passed on to the driver as they are: each takes a
// plain value and none is a secret. host, port, dbname and user go through
// the driver's own options.
const QSet<QString>& passedKeywords() {
    static const QSet<QString> keys{"passfile",
                                    "sslmode",
                                    "sslrootcert",
                                    "sslcert",
                                    "sslkey",
                                    "sslcrl",
                                    "sslcrldir",
                                    "sslcompression",
                                    "sslsni",
                                    "connect_timeout",
                                    "application_name",
                                    "target_session_attrs",
                                    "gssencmode",
                                    "channel_binding",
                                    "krbsrvname",
                                    "keepalives",
                                    "keepalives_idle",
                                    "keepalives_interval",
                                    "keepalives_count",
                                    "tcp_user_timeout",
                                    "hostaddr",
                                    "service",
                                    "requirepeer",
                                    "ssl_min_protocol_version",
                                    "ssl_max_protocol_version",
                                    "load_balance_hosts"};
    return keys;
}

// libpq keywords that carry a secret: refused like a password in the URI.
bool isSecretKeyword(const QString& key) {
    return key == "password" || key == "sslpassword";
}

// Decodes percent escapes only: a '+' stays a plus sign, as this is not form encoding.
QString decoded(const QString& part) {
    return QUrl::fromPercentEncoding(part.toUtf8());
}

// Qt's driver joins its options with spaces and turns ';' into one: a value
// that holds either (or a quote or backslash, which libpq would read as
// quoting) cannot be passed on as written.
bool passesFaithfully(const QString& value) {
    for (QChar c : value)
        if (c.isSpace() || c == ';' || c == '\'' || c == '\\' || c.unicode() < 0x20)
            return false;
    // An empty value is refused too, which also catches a keyword written without '='.
    return !value.isEmpty();
}

ParsedTarget refused(const QString& why) {
    return {std::nullopt, why};
}

} // namespace

bool isPostgresUri(const QString& text) {
    return text.startsWith("postgresql://", Qt::CaseInsensitive) ||
           text.startsWith("postgres://", Qt::CaseInsensitive);
}

ParsedTarget parseStoreTarget(const QString& text) {
    if (text.isEmpty())
        return refused("no database was named");
    if (!isPostgresUri(text)) {
        if (text.contains("://"))
            return refused(
                QString("'%1' is neither a file name nor a postgresql:// URI").arg(text));
        StoreTarget t;
        t.engine = StoreTarget::Engine::Sqlite;
        t.file = text;
        t.shown = text;
        return {t, {}};
    }

    StoreTarget t;
    t.engine = StoreTarget::Engine::Postgres;
    QString rest = text.mid(text.indexOf("://") + 3);
    QString query;
    // The query goes first, because its values may hold '/' or '@', as in passfile=/home/ann/pass,
    // which the cuts below would take for the path or the user.
    if (const qsizetype q = rest.indexOf('?'); q >= 0) {
        query = rest.mid(q + 1);
        rest = rest.left(q);
    }
    QString authority = rest;
    // Without a slash, or with nothing after it, the database stays empty and libpq's default
    // applies.
    if (const qsizetype slash = rest.indexOf('/'); slash >= 0) {
        authority = rest.left(slash);
        t.database = decoded(rest.mid(slash + 1));
    }
    QString hostPort = authority;
    // The last '@' ends the user part, so a stray '@' earlier stays in the user part and does not
    // leak into the host.
    if (const qsizetype at = authority.lastIndexOf('@'); at >= 0) {
        const QString userInfo = authority.left(at);
        hostPort = authority.mid(at + 1);
        // Refused whatever follows the colon, an empty password included;
        // the text itself is not repeated, only where the password sits.
        if (userInfo.contains(':'))
            return refused("the database URI holds a password; put it in libpq's password "
                           "file (~/.pgpass, PGPASSFILE or passfile=) instead");
        t.user = decoded(userInfo);
    }
    if (hostPort.contains(','))
        return refused("the database URI names more than one host; name one");
    // An IPv6 address has colons of its own, so its brackets must be handled before the search for
    // the port's colon. [::1]:5433 gives host ::1 and leaves ":5433".
    if (hostPort.startsWith('[')) {
        const qsizetype close = hostPort.indexOf(']');
        if (close < 0)
            return refused("the database URI's host is not closed by ']'");
        t.host = hostPort.mid(1, close - 1);
        hostPort = hostPort.mid(close + 1);
        if (!hostPort.isEmpty() && !hostPort.startsWith(':'))
            return refused("the database URI has text after its host");
        // Drops the colon; on an empty rest this stays empty, meaning no port was given.
        hostPort = hostPort.mid(1);
    } else if (const qsizetype colon = hostPort.lastIndexOf(':'); colon >= 0) {
        t.host = decoded(hostPort.left(colon));
        hostPort = hostPort.mid(colon + 1);
    } else {
        t.host = decoded(hostPort);
        hostPort.clear();
    }
    // Writes the port only when it is a number from 1 to 65535. Both the host part and the port
    // parameter go through here, so the two keep the same range.
    auto setPort = [&t](const QString& value) {
        bool ok = false;
        const int port = value.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return false;
        t.port = port;
        return true;
    };
    // With no port, or a bare colon as in "db:", t.port keeps its -1.
    if (!hostPort.isEmpty() && !setPort(hostPort))
        return refused(QString("the database URI's port '%1' is not a port number").arg(hostPort));

    QStringList options;
    bool timeoutGiven = false;
    // Empty pairs, as in "a=1&&b=2", are skipped. When host, port, dbname or user is repeated, the
    // last one wins.
    for (const QString& pair : query.split('&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf('=');
        const QString key = decoded(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : decoded(pair.mid(eq + 1));
        // Tested before the other keys, and the message names only the key, so the value is not
        // repeated in it.
        if (isSecretKeyword(key))
            return refused(QString("the database URI holds a secret (%1=); put it in libpq's "
                                   "password file (~/.pgpass, PGPASSFILE or passfile=) instead")
                               .arg(key));
        if (key == "host") {
            if (value.contains(','))
                return refused("the database URI names more than one host; name one");
            t.host = value;
        } else if (key == "port") {
            if (!setPort(value))
                return refused(
                    QString("the database URI's port '%1' is not a port number").arg(value));
        } else if (key == "dbname") {
            t.database = value;
        } else if (key == "user") {
            t.user = value;
        } else if (passedKeywords().contains(key)) {
            // The options are joined with ';' below, so a value holding one would be split into
            // two options.
            if (!passesFaithfully(value))
                return refused(QString("the database URI's %1 value cannot be passed on as written "
                                       "(empty, or holding a space, ';', a quote or a backslash)")
                                   .arg(key));
            options << key + '=' + value;
            timeoutGiven = timeoutGiven || key == "connect_timeout";
        } else {
            // Unknown parameters are refused, not dropped, so a misspelt sslmode cannot go
            // unnoticed.
            return refused(QString("the database URI's parameter '%1' is not one this program "
                                   "passes on")
                               .arg(key));
        }
    }
    // A server that does not answer is given up on in bounded time.
    if (!timeoutGiven)
        options << "connect_timeout=10";
    t.connectOptions = options.join(';');
    t.shown = text;
    return {t, {}};
}

} // namespace store
