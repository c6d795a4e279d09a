// The window's fixed texts, typed out letter for letter, spaces included:
// a constant that drifts from what the operator has always read fails here,
// whatever the tests that compare against the constant say.

#include "messages.h"
#include "operator_dialogs.h"

#include <QTest>

class FixedTextsTest : public QObject {
    Q_OBJECT
private slots:
    void texts_data() {
        QTest::addColumn<QByteArray>("constant");
        QTest::addColumn<QByteArray>("text");
        namespace m = words::messages;
        // Message boxes, their lines joined by a single CR.
        QTest::newRow("no port chosen")
            << QByteArray(m::selectPort) << QByteArray("you must select a comm port");
        QTest::newRow("port does not open")
            << QByteArray(m::cannotOpenPort) << QByteArray("unable to open communications port");
        QTest::newRow("no reader")
            << QByteArray(m::notConnected) << QByteArray("Reader is not Connected");
        QTest::newRow("protected") << QByteArray(m::passwordProtected)
                                   << QByteArray("Invalid Function - Reader is Password Protected");
        QTest::newRow("communication error")
            << QByteArray(m::commError)
            << QByteArray("Error communicating with reader\r"
                          "Make sure reader is connected and powered");
        QTest::newRow("record length") << QByteArray(m::recordLengthRange)
                                       << QByteArray("Record length must be between 4 and 150");
        QTest::newRow("erase warning") << QByteArray(m::confirmDelete)
                                       << QByteArray("This will delete all data in the reader\r"
                                                     "Do you wish to continue?");
        QTest::newRow("parameters set")
            << QByteArray(m::parametersSet) << QByteArray("Parameters have been set");
        // Eight spaces, the words, nine spaces.
        QTest::newRow("cleared") << QByteArray(m::readerCleared)
                                 << QByteArray("        Reader Data Cleared         ");
        QTest::newRow("upload complete")
            << QByteArray(m::uploadComplete) << QByteArray("        Upload Complete         ");
        // The title bar of every box.
        QTest::newRow("title") << QByteArray(ui::applicationTitle) << QByteArray("QUAR ZT");
    }
    void texts() {
        QFETCH(QByteArray, constant);
        QFETCH(QByteArray, text);
        QCOMPARE(constant, text);
    }

    // The padding counted once more, so that a typing slip in a row above
    // cannot agree with the same slip in the constant.
    void padding_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("words");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("cleared") << QByteArray(words::messages::readerCleared)
                                 << QByteArray("Reader Data Cleared") << 8 << 9;
        QTest::newRow("upload complete") << QByteArray(words::messages::uploadComplete)
                                         << QByteArray("Upload Complete") << 8 << 9;
    }
    void padding() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, words);
        QFETCH(int, before);
        QFETCH(int, after);
        QCOMPARE(text, QByteArray(before, ' ') + words + QByteArray(after, ' '));
    }
};

QTEST_GUILESS_MAIN(FixedTextsTest)
#include "fixed_texts_test.moc"
