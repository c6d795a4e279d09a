#include "options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {
[[noreturn]] void fail(const QString& text) {
    std::fprintf(stderr, "quar-zt-bench: %s\n", qPrintable(text));
    std::exit(2);
}
} // namespace

Options parseOptions(const QCoreApplication& app, const QStringList& figureKeys) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measures the QUAR ZT window against a simulated reader and prints each "
                       "figure with its goal."));
    parser.addHelpOption();
    const QCommandLineOption smoke(QStringLiteral("smoke"),
                                   QStringLiteral("Tiny sizes, one run: checks that it works."));
    const QCommandLineOption repeat(QStringLiteral("repeat"),
                                    QStringLiteral("Runs of each repeatable figure (default 5, "
                                                   "1 with --smoke)."),
                                    QStringLiteral("N"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Where the figures go as JSON (default "
                                                 "bench-results.json)."),
                                  QStringLiteral("FILE"), QStringLiteral("bench-results.json"));
    const QCommandLineOption figure(
        QStringLiteral("figure"),
        QStringLiteral("Run only this figure (repeatable): %1.").arg(figureKeys.join(", ")),
        QStringLiteral("KEY"));
    QCommandLineOption child(QString::fromLatin1(kMemoryChildOption), QString(),
                             QStringLiteral("DEVICE"));
    child.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({smoke, repeat, json, figure, child});
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    Options o;
    o.settings.smoke = parser.isSet(smoke);
    o.settings.repeat = o.settings.smoke ? 1 : 5;
    if (parser.isSet(repeat)) {
        bool ok = false;
        o.settings.repeat = parser.value(repeat).toInt(&ok);
        if (!ok || o.settings.repeat < 1)
            fail(QStringLiteral("--repeat takes a whole number from 1"));
    }
    o.jsonPath = parser.value(json);
    o.figures = parser.values(figure);
    for (const QString& key : o.figures)
        if (!figureKeys.contains(key))
            fail(QStringLiteral("no figure %1; there are: %2").arg(key, figureKeys.join(", ")));
    if (parser.isSet(child))
        o.memoryChild = parser.value(child);
    return o;
}

} // namespace bench
