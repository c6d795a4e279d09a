#pragma once

// What a shell needs to complete a program's command line, taken from the
// options and commands that also make its --help.

#include <QCommandLineOption>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace completion {

// What follows an option that takes a value.
enum class Value {
    None,   // the option takes no value
    Free,   // anything: a number, a template
    Choice, // one of Option::choices
    Device, // a serial device: listed under /dev, never opened
    Reader, // a reader name from the settings file, as the program lists them
    File,
    Folder,
};

struct Option {
    QString name; // long name, without "--"
    QString summary;
    Value value = Value::None;
    QStringList choices;
};

struct Command {
    QString name;
    QString summary;
    QStringList options; // long names, without "--"
    bool takesFile = false;
};

struct Program {
    QString name;
    QList<Option> options;   // all of them, in --help order
    QList<Command> commands; // none: options only
    // The hidden option that prints the reader names, NUL-separated.
    QString readersOption;
};

// The options --help shows, each with the value its value name describes:
// "a|b" a choice, "device", "file" and "folder" what they say, anything else
// free; `overrides` decides for options named there.
QList<Option> optionsFrom(const QList<QCommandLineOption>& options,
                          const QHash<QString, Value>& overrides = {});

// The script for `shell` (bash, zsh or fish); nothing for another name.
std::optional<QString> script(const Program& program, const QString& shell);

// The shells script() knows, for a usage message.
QString shellNames();

// "--name" of every option that takes a value, in --help order.
QStringList valuedOptions(const Program& program);

// FUNCTION_takes_value OPTION, in the case syntax bash and zsh share:
// true when OPTION takes a value.
QString takesValueFunction(const Program& program, const QString& function);

// The one-line form of a summary, and the name a shell function can carry.
QString oneLine(const QString& text);
QString functionName(const QString& program);

QString bashScript(const Program& program);
QString zshScript(const Program& program);
QString fishScript(const Program& program);

} // namespace completion
