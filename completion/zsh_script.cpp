#include "completion_table.h"

namespace completion {

namespace {

QString quoted(const QString& text) {
    QString q = text;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// _describe's "name:description", the name's colons escaped.
QString described(const QString& name, const QString& summary) {
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char(':'), QLatin1String("\\:"));
    return quoted(n + QLatin1Char(':') + summary);
}

QString optionArray(const Program& program, const QStringList& names) {
    QStringList items;
    for (const QString& name : names) {
        for (const Option& o : program.options) {
            if (o.name == name)
                items << described(QStringLiteral("--") + o.name, o.summary);
        }
    }
    return QStringLiteral("(") + items.join(QLatin1Char(' ')) + QStringLiteral(")");
}

} // namespace

QString zshScript(const Program& program) {
    const QString f = functionName(program.name);
    QString s = QStringLiteral("#compdef %1\n"
                               "# zsh completion for %1, written by `%1 --completion zsh` from "
                               "the\n# table its --help is made from. Serial devices are the names "
                               "found under\n# ${QUAR_ZT_DEVICE_ROOT:-/dev}; none is opened.\n\n")
                    .arg(program.name);
    s += f + QStringLiteral("_devices() {\n"
                            "    local root=${QUAR_ZT_DEVICE_ROOT:-/dev}\n"
                            "    local -a found\n"
                            "    found=($root/tty(S|USB|ACM|AMA)*(N) $root/serial/by-id/*(N))\n"
                            "    compadd -a found\n"
                            "}\n\n");
    // compadd quotes what it inserts: a name is never shell code.
    if (!program.readersOption.isEmpty())
        s += f + QStringLiteral("_readers() {\n"
                                "    local -a names\n"
                                "    names=(${(0)\"$(command ${(Q)words[1]} --%1 2>/dev/null "
                                "</dev/null)\"})\n"
                                "    compadd -a names\n"
                                "}\n\n")
                     .arg(program.readersOption);
    s += takesValueFunction(program, f);

    s += f +
         QStringLiteral("() {\n"
                        "    local cur=${words[CURRENT]} option= command= w\n"
                        "    local -i i args=0\n"
                        "    local -a items\n"
                        "    if [[ $cur == --*=* ]]; then\n"
                        "        option=${cur%%=*}\n"
                        "        compset -P '*='\n"
                        "    elif ((CURRENT > 2)) && ") +
         f +
         QStringLiteral("_takes_value \"${words[CURRENT - 1]}\"; then\n"
                        "        option=${words[CURRENT - 1]}\n"
                        "    fi\n"
                        "    for ((i = 2; i < CURRENT; i++)); do\n"
                        "        w=${words[i]}\n"
                        "        if [[ $w == -?* ]]; then\n"
                        "            if [[ $w != *=* ]] && ") +
         f +
         QStringLiteral("_takes_value \"$w\"; then\n"
                        "                ((i++))\n"
                        "            fi\n"
                        "        elif [[ -z $command ]]; then\n"
                        "            command=$w\n"
                        "        else\n"
                        "            ((args++))\n"
                        "        fi\n"
                        "    done\n\n"
                        "    if [[ -n $option ]]; then\n"
                        "        case $option in\n");
    for (const Option& o : program.options) {
        QString body;
        switch (o.value) {
        case Value::Choice: {
            QStringList q;
            for (const QString& c : o.choices)
                q << quoted(c);
            body = QStringLiteral("compadd -- ") + q.join(QLatin1Char(' '));
            break;
        }
        case Value::Device:
            body = f + QStringLiteral("_devices");
            break;
        case Value::Reader:
            if (!program.readersOption.isEmpty())
                body = f + QStringLiteral("_readers");
            break;
        case Value::File:
            body = QStringLiteral("_files");
            break;
        case Value::Folder:
            body = QStringLiteral("_files -/");
            break;
        case Value::Free:
            body = QStringLiteral("_message -e values ") + quoted(o.summary);
            break;
        case Value::None:
            break;
        }
        if (!body.isEmpty())
            s += QStringLiteral("        (--%1) %2 ;;\n").arg(o.name, body);
    }
    s += QStringLiteral("        esac\n"
                        "        return\n"
                        "    fi\n"
                        "    if [[ $cur == -* ]]; then\n"
                        "        case $command in\n");
    for (const Command& c : program.commands)
        s += QStringLiteral("        (%1) items=%2 ;;\n")
                 .arg(quoted(c.name), optionArray(program, c.options));
    QStringList all;
    for (const Option& o : program.options)
        all << o.name;
    s += QStringLiteral("        (*) items=%1 ;;\n").arg(optionArray(program, all));
    s += QStringLiteral("        esac\n"
                        "        _describe -t options option items\n"
                        "        return\n"
                        "    fi\n");
    if (!program.commands.isEmpty()) {
        QStringList items;
        QStringList withFile;
        for (const Command& c : program.commands) {
            items << described(c.name, c.summary);
            if (c.takesFile)
                withFile << quoted(c.name);
        }
        s += QStringLiteral("    if [[ -z $command ]]; then\n"
                            "        items=(") +
             items.join(QLatin1Char(' ')) +
             QStringLiteral(")\n"
                            "        _describe -t commands command items\n"
                            "        return\n"
                            "    fi\n");
        if (!withFile.isEmpty())
            s += QStringLiteral("    case $command in\n    (%1) ((args == 0)) && _files ;;\n"
                                "    esac\n")
                     .arg(withFile.join(QLatin1Char('|')));
    }
    s += QStringLiteral("}\n\n"
                        "# Loaded from $fpath by compinit, or sourced.\n"
                        "if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then\n"
                        "    %1 \"$@\"\n"
                        "else\n"
                        "    compdef %1 %2\n"
                        "fi\n")
             .arg(f, program.name);
    return s;
}

} // namespace completion
