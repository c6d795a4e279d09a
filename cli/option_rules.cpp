#include "option_rules.h"

namespace cli {

PasswordSource passwordSource(const Arguments& a) {
    if (a.isSet("password-file") && a.isSet("password-stdin"))
        refuseUsage(QStringLiteral("give --password-file or --password-stdin, not both"));
    if (a.isSet("password-file") && a.value("password-file").isEmpty())
        refuseUsage(QStringLiteral("--password-file needs a file"));
    return {a.value("password-file"), a.isSet("password-stdin")};
}

files::RecordFormat recordFormat(const Arguments& a) {
    const auto format = files::recordFormatNamed(a.value("format"));
    if (!format)
        refuseUsage(QStringLiteral("--format takes window, lines or csv"));
    return *format;
}

QString byIdRoot(const Arguments& a) {
    const QString root = a.value("by-id");
    if (a.isSet("by-id") && root.isEmpty())
        refuseUsage(QStringLiteral("--by-id needs a folder"));
    return root;
}

} // namespace cli
