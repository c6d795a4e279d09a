#include "completion_table.h"

namespace completion {

namespace {

// A fish string in single quotes: only \ and ' are special there.
QString quoted(const QString& text) {
    QString q = text;
    q.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString quotedWords(const QStringList& list) {
    QStringList q;
    for (const QString& w : list)
        q << quoted(w);
    return q.join(QLatin1Char(' '));
}

} // namespace

QString fishScript(const Program& program) {
    const QString f = functionName(program.name).mid(1).prepend(QStringLiteral("__"));
    const QString c = quoted(program.name);
    QString s = QStringLiteral("# fish completion for %1, written by `%1 --completion fish` from "
                               "the\n# table its --help is made from. Serial devices are the names "
                               "found under\n# $QUAR_ZT_DEVICE_ROOT or /dev; none is opened.\n\n")
                    .arg(program.name);
    QStringList valued;
    for (const QString& o : valuedOptions(program))
        valued << quoted(o);
    s += QStringLiteral("function %1_takes_value\n    contains -- $argv[1] %2\nend\n\n")
             .arg(f, valued.join(QLatin1Char(' ')));
    // The words that are neither options nor their values: the command and
    // its arguments. An option is matched by a regular expression: fish 4
    // takes ? in a string match glob as itself.
    s += QStringLiteral("function %1_positionals\n"
                        "    set -l skip 0\n"
                        "    for w in (commandline -opc)[2..-1]\n"
                        "        if test $skip = 1\n"
                        "            set skip 0\n"
                        "        else if string match -q -- '--*=*' $w\n"
                        "        else if string match -qr -- '^-.' $w\n"
                        "            %1_takes_value $w; and set skip 1\n"
                        "        else\n"
                        "            echo $w\n"
                        "        end\n"
                        "    end\n"
                        "end\n\n")
             .arg(f);
    s += QStringLiteral("function %1_devices\n"
                        "    set -l root /dev\n"
                        "    set -q QUAR_ZT_DEVICE_ROOT; and set root $QUAR_ZT_DEVICE_ROOT\n"
                        "    for p in $root/ttyS* $root/ttyUSB* $root/ttyACM* $root/ttyAMA* "
                        "$root/serial/by-id/*\n"
                        "        echo $p\n"
                        "    end\n"
                        "end\n\n")
             .arg(f);
    // Candidates are taken as text, never evaluated.
    if (!program.readersOption.isEmpty())
        s += QStringLiteral("function %1_readers\n"
                            "    set -l program (commandline -opc)[1]\n"
                            "    command $program --%2 2>/dev/null </dev/null | string split0\n"
                            "end\n\n")
                 .arg(f, program.readersOption);

    s += QStringLiteral("complete -c %1 -f\n").arg(c);
    if (!program.commands.isEmpty()) {
        s += QStringLiteral("\nfunction %1_allows\n"
                            "    set -l command (%1_positionals)[1]\n"
                            "    switch \"$command\"\n")
                 .arg(f);
        for (const Command& command : program.commands)
            s += QStringLiteral("        case %1\n            contains -- $argv[1] %2\n")
                     .arg(quoted(command.name), quotedWords(command.options));
        s += QStringLiteral("        case '*'\n            return 0\n    end\nend\n\n");
        for (const Command& command : program.commands)
            s += QStringLiteral("complete -c %1 -n 'test (count (%2_positionals)) = 0' -a %3 -d "
                                "%4\n")
                     .arg(c, f, quoted(command.name), quoted(command.summary));
        for (const Command& command : program.commands) {
            if (command.takesFile)
                s +=
                    QStringLiteral("complete -c %1 -n 'test (count (%2_positionals)) = 1; and "
                                   "test (%2_positionals)[1] = %3' -F\n")
                        .arg(c, f,
                             quoted(command.name).replace(QLatin1Char('\''), QLatin1String("\\'")));
        }
    }
    s += QLatin1Char('\n');
    for (const Option& o : program.options) {
        QString line = QStringLiteral("complete -c %1").arg(c);
        if (!program.commands.isEmpty())
            line += QStringLiteral(" -n %1").arg(quoted(f + QStringLiteral("_allows ") + o.name));
        line += QStringLiteral(" -l %1").arg(quoted(o.name));
        switch (o.value) {
        case Value::None:
            break;
        case Value::Choice: {
            s += QStringLiteral("function %1_values_%2\n    printf '%s\\n' %3\nend\n")
                     .arg(f, QString(o.name).replace(QLatin1Char('-'), QLatin1Char('_')),
                          quotedWords(o.choices));
            line += QStringLiteral(" -x -a '(%1_values_%2)'")
                        .arg(f, QString(o.name).replace(QLatin1Char('-'), QLatin1Char('_')));
            break;
        }
        case Value::Device:
            line += QStringLiteral(" -x -a '(%1_devices)'").arg(f);
            break;
        case Value::Reader:
            line += program.readersOption.isEmpty()
                        ? QStringLiteral(" -x")
                        : QStringLiteral(" -x -a '(%1_readers)'").arg(f);
            break;
        case Value::File:
            line += QStringLiteral(" -r -F");
            break;
        case Value::Folder:
            line += QStringLiteral(" -x -a '(__fish_complete_directories (commandline -ct))'");
            break;
        case Value::Free:
            line += QStringLiteral(" -x");
            break;
        }
        s += line + QStringLiteral(" -d ") + quoted(o.summary) + QLatin1Char('\n');
    }
    return s;
}

} // namespace completion
