#include "completion_table.h"

namespace completion {

namespace {

QString quoted(const QString& text) {
    QString q = text;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString words(const QStringList& list) {
    QStringList q;
    for (const QString& w : list)
        q << quoted(w);
    return q.join(QLatin1Char(' '));
}

QStringList dashed(const QStringList& names) {
    QStringList result;
    for (const QString& n : names)
        result << QStringLiteral("--") + n;
    return result;
}

QStringList optionNames(const QList<Option>& options) {
    QStringList names;
    for (const Option& o : options)
        names << o.name;
    return names;
}

// One "case" arm: its pattern (the dashed names) and what it runs.
QString arm(const QStringList& patterns, const QString& body) {
    return QStringLiteral("    %1) %2 ;;\n").arg(patterns.join(QLatin1Char('|')), body);
}

} // namespace

QString bashScript(const Program& program) {
    const QString f = functionName(program.name);
    QString s;
    s += QStringLiteral("# bash completion for %1, written by `%1 --completion bash` from the\n"
                        "# table its --help is made from. Serial devices are the names found "
                        "under\n# ${QUAR_ZT_DEVICE_ROOT:-/dev}; none is opened.\n\n")
             .arg(program.name);

    // Matches are quoted for the command line: a reader called "a b" or
    // "$(x)" is a name, never shell code.
    s += f + QStringLiteral("_add() {\n"
                            "    local w q\n"
                            "    for w in \"$@\"; do\n"
                            "        [[ -n $w ]] || continue\n"
                            "        printf -v q %q \"$w\"\n"
                            "        if [[ $w == \"$cur\"* || $q == \"$cur\"* ]]; then\n"
                            "            COMPREPLY+=(\"$prefix$q\")\n"
                            "        fi\n"
                            "    done\n"
                            "}\n\n");
    s += f + QStringLiteral("_files() {\n"
                            "    local f\n"
                            "    compopt -o filenames 2>/dev/null\n"
                            "    while IFS= read -r f; do\n"
                            "        COMPREPLY+=(\"$prefix$f\")\n"
                            "    done < <(compgen \"$1\" -- \"$cur\")\n"
                            "}\n\n");
    s += f +
         QStringLiteral("_devices() {\n"
                        "    local root=${QUAR_ZT_DEVICE_ROOT:-/dev} p\n"
                        "    local -a found=()\n"
                        "    for p in ttyS ttyUSB ttyACM ttyAMA serial/by-id/; do\n"
                        "        mapfile -t -O \"${#found[@]}\" found < <(compgen -G "
                        "\"$root/$p*\")\n"
                        "    done\n") +
         QStringLiteral("    ") + f + QStringLiteral("_add \"${found[@]}\"\n}\n\n");
    if (!program.readersOption.isEmpty())
        s += f +
             QStringLiteral("_readers() {\n"
                            "    local n\n"
                            "    local -a names=()\n"
                            "    while IFS= read -r -d '' n; do\n"
                            "        names+=(\"$n\")\n"
                            "    done < <(command \"$1\" --%1 2>/dev/null </dev/null)\n")
                 .arg(program.readersOption) +
             QStringLiteral("    ") + f + QStringLiteral("_add \"${names[@]}\"\n}\n\n");

    s += takesValueFunction(program, f);

    s += f +
         QStringLiteral("() {\n"
                        "    local cur=${COMP_WORDS[COMP_CWORD]} cword=$COMP_CWORD\n"
                        "    local prefix= option= command= w i args=0\n"
                        "    local -a words=(\"${COMP_WORDS[@]}\")\n"
                        "    COMPREPLY=()\n"
                        "    # An option's value: after it, or after \"=\" as its own word or not\n"
                        "    # (COMP_WORDBREAKS).\n"
                        "    if [[ $cur == = ]] && ((cword > 1)); then\n"
                        "        option=${words[cword - 1]} cur=\n"
                        "    elif ((cword > 2)) && [[ ${words[cword - 1]} == = ]]; then\n"
                        "        option=${words[cword - 2]}\n"
                        "    elif [[ $cur == --*=* ]]; then\n"
                        "        option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}\n"
                        "    elif ((cword > 1)) && ") +
         f +
         QStringLiteral("_takes_value \"${words[cword - 1]}\"; then\n"
                        "        option=${words[cword - 1]}\n"
                        "    fi\n"
                        "    # The command, and how many arguments follow it.\n"
                        "    for ((i = 1; i < cword; i++)); do\n"
                        "        w=${words[i]}\n"
                        "        if [[ $w == -?* ]]; then\n"
                        "            if [[ ${words[i + 1]} == = ]]; then\n"
                        "                ((i += 2))\n"
                        "            elif [[ $w != *=* ]] && ") +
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
        const QStringList name{QStringLiteral("--") + o.name};
        switch (o.value) {
        case Value::Choice:
            s += QStringLiteral("    ") + arm(name, f + QStringLiteral("_add ") + words(o.choices));
            break;
        case Value::Device:
            s += QStringLiteral("    ") + arm(name, f + QStringLiteral("_devices"));
            break;
        case Value::Reader:
            if (!program.readersOption.isEmpty())
                s += QStringLiteral("    ") + arm(name, f + QStringLiteral("_readers \"$1\""));
            break;
        case Value::File:
            s += QStringLiteral("    ") + arm(name, f + QStringLiteral("_files -f"));
            break;
        case Value::Folder:
            s += QStringLiteral("    ") + arm(name, f + QStringLiteral("_files -d"));
            break;
        case Value::None:
        case Value::Free:
            break;
        }
    }
    s += QStringLiteral("        esac\n"
                        "        return 0\n"
                        "    fi\n"
                        "    if [[ $cur == -* ]]; then\n"
                        "        case $command in\n");
    for (const Command& c : program.commands)
        s += QStringLiteral("    ") +
             arm({quoted(c.name)}, f + QStringLiteral("_add ") + words(dashed(c.options)));
    s += QStringLiteral("    ") +
         arm({QStringLiteral("*")},
             f + QStringLiteral("_add ") + words(dashed(optionNames(program.options))));
    s += QStringLiteral("        esac\n"
                        "        return 0\n"
                        "    fi\n");
    if (!program.commands.isEmpty()) {
        QStringList names;
        QStringList withFile;
        for (const Command& c : program.commands) {
            names << c.name;
            if (c.takesFile)
                withFile << quoted(c.name);
        }
        s += QStringLiteral("    if [[ -z $command ]]; then\n        ") + f +
             QStringLiteral("_add ") + words(names) +
             QStringLiteral("\n        return 0\n    fi\n");
        if (!withFile.isEmpty())
            s += QStringLiteral("    case $command in\n    ") +
                 arm(withFile,
                     QStringLiteral("((args == 0)) && ") + f + QStringLiteral("_files -f")) +
                 QStringLiteral("    esac\n");
    }
    s += QStringLiteral("    return 0\n}\n\ncomplete -F %1 %2\n").arg(f, program.name);
    return s;
}

} // namespace completion
