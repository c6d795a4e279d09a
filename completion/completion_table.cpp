#include "completion_table.h"

#include <QRegularExpression>

namespace completion {

QList<Option> optionsFrom(const QList<QCommandLineOption>& options,
                          const QHash<QString, Value>& overrides) {
    QList<Option> result;
    for (const QCommandLineOption& o : options) {
        if (o.flags().testFlag(QCommandLineOption::HiddenFromHelp))
            continue;
        Option option;
        // The long name, the one --help lists last.
        for (const QString& n : o.names()) {
            if (n.size() > option.name.size())
                option.name = n;
        }
        option.summary = oneLine(o.description());
        const QString valueName = o.valueName();
        if (valueName.isEmpty())
            option.value = Value::None;
        else if (valueName.contains(QLatin1Char('|'))) {
            option.value = Value::Choice;
            option.choices = valueName.split(QLatin1Char('|'));
        } else if (valueName.compare(QLatin1String("device"), Qt::CaseInsensitive) == 0)
            option.value = Value::Device;
        else if (valueName.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
            option.value = Value::File;
        else if (valueName.compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0)
            option.value = Value::Folder;
        else
            option.value = Value::Free;
        if (const auto it = overrides.find(option.name); it != overrides.end())
            option.value = *it;
        result << option;
    }
    return result;
}

std::optional<QString> script(const Program& program, const QString& shell) {
    if (shell == QLatin1String("bash"))
        return bashScript(program);
    if (shell == QLatin1String("zsh"))
        return zshScript(program);
    if (shell == QLatin1String("fish"))
        return fishScript(program);
    return std::nullopt;
}

QString shellNames() {
    return QStringLiteral("bash, zsh or fish");
}

QStringList valuedOptions(const Program& program) {
    QStringList valued;
    for (const Option& o : program.options) {
        if (o.value != Value::None)
            valued << QStringLiteral("--") + o.name;
    }
    return valued;
}

QString takesValueFunction(const Program& program, const QString& function) {
    const QStringList valued = valuedOptions(program);
    QString s = function + QStringLiteral("_takes_value() {\n    case $1 in\n");
    if (!valued.isEmpty())
        s += QStringLiteral("    (") + valued.join(QLatin1Char('|')) +
             QStringLiteral(") return 0 ;;\n");
    return s + QStringLiteral("    esac\n    return 1\n}\n\n");
}

QString oneLine(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString line = text;
    // Control characters have no place in a script's string.
    for (QChar& c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return line.replace(space, QStringLiteral(" ")).trimmed();
}

QString functionName(const QString& program) {
    QString name = program;
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_]"));
    return QStringLiteral("_") + name.replace(other, QStringLiteral("_"));
}

} // namespace completion
