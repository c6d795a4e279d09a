// The main window's fixed layout: places, start-up state, fonts that keep
// every caption readable, focus order, option groups, the digit filter, and
// the names assistive technology reads out; and the icon and desktop entry
// the desktop shows it by.

#include "controls.h"
#include "desktop_identity.h"
#include "wrap_button.h"

#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

using ui::twips;

namespace {

// Compared with the family Qt really resolved, so the font must be installed where the tests run.
const QString fallbackFamily = QStringLiteral("FreeSans");

// The longest texts the initially empty labels will ever show.
const std::map<QString, QString> longestText = {
    {"Label8", "12/31/2026  23:59:59"},
    {"Label10", "12/31/2026  23:59:59"},
    {"Label12", "Records Uploaded: 32767"},
};

// QAbstractButton covers push buttons and radio buttons alike. Anything else, such as a frame,
// gives an empty string, which is also the default text in the rows of controls_data.
QString textOf(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    return {};
}

// Every field of the returned struct, by the name its widget must carry.
std::map<QString, QWidget*> fields(const ui::Controls& c) {
// Builds key and pointer from the same token, so a name in the map cannot drift from the struct
// member it stands for.
#define F(n)                                                                                       \
    { QStringLiteral(#n), c.n }
    // A new control has to be added here as well: window_ compares the size of this map, now 45,
    // with the number of child widgets, and the other tests find widgets only through it.
    return {F(Frame1),   F(Frame2),   F(Frame3),   F(Frame5),   F(Frame6),   F(Frame7),
            F(Frame8),   F(Label1),   F(Label2),   F(Label3),   F(Label4),   F(Label5),
            F(Label7),   F(Label8),   F(Label9),   F(Label10),  F(Label11),  F(Label12),
            F(Label13),  F(Label14),  F(Label15),  F(Label16),  F(Label17),  F(Label18),
            F(Label19),  F(Label20),  F(Label24),  F(Label25),  F(Option1),  F(Option2),
            F(Option3),  F(Option4),  F(Command1), F(Command2), F(Command3), F(Command5),
            F(Command6), F(Command8), F(Command9), F(Text1),    F(Text2),    F(Text3),
            F(Text14),   F(Text15),   F(Text16)};
#undef F
}

// What assistive technology is told about a widget, through Qt's own
// accessibility interface rather than the widget's properties.
QString spokenName(QWidget* w) {
    // Asks the interface a screen reader would ask, so names that Qt derives from a label or a
    // caption count just as much as names set explicitly.
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
}

// Each relation pairs another object's interface with its role. One match is enough, so further
// labels on the same widget do no harm.
bool labelledBy(QWidget* w, QWidget* caption) {
    const auto relations = QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label);
    return std::any_of(relations.begin(), relations.end(),
                       [caption](const auto& r) { return r.first->object() == caption; });
}

// WCAG 2 contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            // Undoes the sRGB curve: a straight line for very dark values and a power curve above
            // it. Luminance may only be summed from linear values.
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour always goes on top, so the order of the arguments does not matter. The
    // 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark palette as desktops set one: light text, dark fields, and
// disabled text a dim grey that would be too faint on its own.
QPalette darkPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2a, 0x2a, 0x2a);
    const QColor text(0xf0, 0xf0, 0xf0);
    const QColor dim(0x7f, 0x7f, 0x7f);
    // A colour has to be set for each group, because the box under test is disabled and draws from
    // the Disabled group, not from Active.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::Base, off ? window : base);
        p.setColor(group, QPalette::Text, off ? dim : text);
        p.setColor(group, QPalette::WindowText, off ? dim : text);
        // Dim on the disabled field, 0x7f on 0x35, comes to about 3.1 to 1. That is below the 4.5
        // that protectionStatusLegible demands, so this palette passes only if the box does not
        // simply take over its disabled colours.
        p.setColor(group, QPalette::ButtonText, off ? dim : text);
    }
    return p;
}

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Plain pointers to widgets owned by the window. They are valid from init() to cleanup() only.
    ui::Controls c;

    // Key events and focus checks need an active window, not just a visible one. A failing QVERIFY
    // returns from this helper only; the calling test is marked as failed but runs on.
    void showWindow() {
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

private slots:
    // Qt Test calls this before every test function and every data row, so each starts with a
    // newly built window in its start-up state.
    void init() {
        window = std::make_unique<QWidget>();
        c = ui::buildWindow(*window);
    }
    // Deletes the child widgets too, which leaves the pointers in c dangling until the next
    // init().
    void cleanup() { window.reset(); }

    // The underscore is needed because the class already has a data member called window.
    void window_() {
        const QString caption =
            " NUV" + QString(12, ' ') + "ZT SERIES" + QString(16, ' ') + "QUAR ZT UTILITY";
        // Guards the runs of blanks: 4 + 12 + 9 + 16 + 15 characters make 56.
        QCOMPARE(caption.size(), 56);
        QCOMPARE(window->windowTitle(), caption);
        QCOMPARE(window->size(), QSize(twips(7320), twips(7425)));
        // Equal minimum, maximum and actual size is what stops the user from resizing the window.
        QCOMPARE(window->minimumSize(), window->size());
        QCOMPARE(window->maximumSize(), window->size());
        QCOMPARE(window->pos(), QPoint(twips(1395), twips(990)));
        // The owner frees the window, here a unique_ptr. Deleting it on close as well would free
        // it twice.
        QVERIFY(!window->testAttribute(Qt::WA_DeleteOnClose));
        // Each widget once, under its own name.
        QCOMPARE(window->findChildren<QWidget*>().size(), qsizetype(fields(c).size()));
    }

    // One row per widget, named after it. Places and sizes are in twips and relative to the
    // parent, where an empty parent stands for the window itself.
    void controls_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("enabled");
        // The defaults describe the common case, a visible and enabled widget without text, so a
        // row spells out only what differs.
        auto row = [](const char* name, const char* parent, int l, int t, int w, int h,
                      const char* text = "", bool visible = true, bool enabled = true) {
            QTest::newRow(name) << QString(parent) << l << t << w << h << QString(text) << visible
                                << enabled;
        };
        // The frames line up: neighbours are 105 twips apart, as in 2295 to 2400, and the
        // right-hand ones all end at 7335, being 2400 + 4935, 3480 + 3855 and 3840 + 3495.
        // Changing one width means adjusting the others.
        row("Frame1", "", 0, 0, 2295, 1695);
        row("Frame2", "", 2400, 0, 4935, 1695);
        row("Frame6", "", 0, 1800, 3375, 2175);
        row("Frame7", "", 3480, 1800, 3855, 2175);
        row("Frame3", "", 0, 4080, 7335, 1575);
        row("Frame5", "", 0, 5760, 3735, 1575);
        row("Frame8", "", 3840, 5760, 3495, 1575);

        row("Label3", "Frame1", 360, 240, 1815, 255, "Select Comm Port");
        // The option buttons carry no text of their own; the caption is the separate label beside
        // them. Their spoken names must therefore come from elsewhere, which accessibleNames
        // checks.
        row("Option1", "Frame1", 360, 840, 255, 255);
        row("Label1", "Frame1", 720, 840, 1095, 255, "Comm Port 1");
        row("Option2", "Frame1", 360, 1200, 255, 255);
        row("Label2", "Frame1", 720, 1200, 1095, 255, "Comm Port 2");

        row("Label4", "Frame2", 1320, 240, 1455, 375, "Click for Reader Identification");
        row("Label14", "Frame2", 3600, 240, 1215, 375, "Password Protected");
        row("Command1", "Frame2", 360, 720, 3135, 255);
        // Disabled from the start, as it only displays the protection answer. Its legibility in
        // that state has a test of its own.
        row("Text14", "Frame2", 3840, 720, 735, 285, "", true, false);
        row("Text1", "Frame2", 360, 1080, 4215, 285);

        row("Label15", "Frame6", 720, 240, 2055, 255, "Set/Change Password");
        row("Label16", "Frame6", 120, 840, 1575, 255, "Current Password");
        row("Text15", "Frame6", 1920, 840, 975, 285);
        row("Label17", "Frame6", 120, 1200, 1575, 255, "New Password");
        row("Text16", "Frame6", 1920, 1200, 975, 285);
        row("Command5", "Frame6", 1080, 1680, 1215, 375, "Set Password");

        // The five blanks are part of the caption. The spoken name of Frame7 has a single one, so
        // the two texts are not interchangeable.
        row("Label24", "Frame7", 960, 240, 2175, 255, "Get/Set     Date/Time");
        row("Label25", "Frame7", 120, 840, 1695, 255, "Current Date/Time");
        row("Label8", "Frame7", 1800, 840, 1935, 255);
        row("Label9", "Frame7", 120, 1200, 1695, 255, "Reader Date/Time");
        row("Label10", "Frame7", 1800, 1200, 1935, 255);
        row("Command3", "Frame7", 240, 1680, 1215, 375, "Set Date/Time");
        row("Command6", "Frame7", 2040, 1680, 1455, 375, "Read Date/Time");

        row("Label5", "Frame3", 2520, 240, 2895, 255, "Set Reader Parameters");
        row("Option3", "Frame3", 360, 720, 255, 255);
        row("Label11", "Frame3", 600, 720, 1695, 255, "Time Stamping On");
        row("Option4", "Frame3", 360, 1080, 255, 255);
        row("Label13", "Frame3", 600, 1080, 1695, 255, "Time Stamping Off");
        row("Label18", "Frame3", 2640, 720, 1455, 255, "Record Length");
        row("Text2", "Frame3", 4680, 720, 615, 285);
        row("Label19", "Frame3", 2640, 1080, 1695, 255, "Maximum Records");
        row("Text3", "Frame3", 4680, 1080, 615, 285);
        row("Command2", "Frame3", 5760, 840, 1335, 375, "Set Parameters");

        row("Label7", "Frame5", 960, 240, 1935, 255, "Upload Reader Data");
        row("Command8", "Frame5", 1200, 600, 1095, 495, "Upload Reader Data");
        // Starts hidden and empty. Its longest later text is checked for fit through longestText.
        row("Label12", "Frame5", 480, 1200, 2655, 255, "", false);

        row("Label20", "Frame8", 840, 240, 1815, 255, "Clear Reader Data");
        row("Command9", "Frame8", 1080, 600, 1215, 495, "Clear Reader Data");
    }
    void controls() {
        QFETCH(QString, parent);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, text);
        QFETCH(bool, visible);
        QFETCH(bool, enabled);
        const QString name = QTest::currentDataTag();
        const auto all = fields(c);
        // The row's name is the key; at() throws for a name missing from fields(), so a misspelt
        // row cannot pass unnoticed.
        QWidget* w = all.at(name);
        QVERIFY(w);
        QCOMPARE(w->objectName(), name);
        QCOMPARE(w->parentWidget(), parent.isEmpty() ? window.get() : all.at(parent));
        // Every number is converted by itself, so the size is not the difference of two converted
        // edges.
        QCOMPARE(w->geometry(), QRect(twips(left), twips(top), twips(width), twips(height)));
        QCOMPARE(textOf(w), text);
        // Asks whether the widget would show if the window did. The window is never shown in this
        // test, so isVisible() would be false throughout.
        QCOMPARE(w->isVisibleTo(window.get()), visible);
        QCOMPARE(w->isEnabled(), enabled);
        // QLabel is a QFrame as well, so the cast alone would let labels through; the name check
        // keeps this to the real frames.
        if (auto* f = qobject_cast<QFrame*>(w); f && name.startsWith("Frame"))
            QCOMPARE(f->frameShape(), QFrame::Box);
    }

    void fonts() {
        // QFontInfo describes the font actually found, whereas QFont only repeats what was asked
        // for.
        const QFontInfo label(ui::labelFont()), plain(ui::windowFont());
        // A missing font package shows here, not as clipped captions.
        QCOMPARE(label.family(), fallbackFamily);
        QCOMPARE(plain.family(), fallbackFamily);
        QCOMPARE(label.pixelSize(), 11);
        QCOMPARE(plain.pixelSize(), 11);
        QVERIFY(label.bold());
        QVERIFY(!plain.bold());
        QCOMPARE(window->font(), ui::windowFont());
        for (const auto& [name, w] : fields(c)) {
            // The rule for the whole window: labels are bold, everything else is plain. The
            // widgets themselves are asked, since a font set on one of them would override the
            // inherited one.
            const bool isLabel = qobject_cast<QLabel*>(w);
            QVERIFY2(w->fontInfo().family() == fallbackFamily, qPrintable(name));
            QVERIFY2(w->fontInfo().bold() == isLabel, qPrintable(name));
            QVERIFY2(w->fontInfo().pixelSize() == 11, qPrintable(name));
        }
    }

    void textFits_data() {
        QTest::addColumn<QString>("text");
        // Qt Test runs a _data function before init() has prepared a window for its rows, so c
        // cannot be used here. This window lives only as long as the function; the rows hold
        // copies of the texts.
        QWidget scratch;
        for (const auto& [name, w] : fields(ui::buildWindow(scratch))) {
            if (!qobject_cast<QLabel*>(w) && !qobject_cast<QPushButton*>(w))
                continue;
            // A label that starts empty would fit trivially, so the longest text it can get is
            // measured instead.
            const auto longest = longestText.find(name);
            QTest::newRow(qPrintable(name))
                << (longest != longestText.end() ? longest->second : textOf(w));
        }
    }
    void textFits() {
        QFETCH(QString, text);
        const QWidget* w = fields(c).at(QTest::currentDataTag());
        int flags = Qt::TextWordWrap;
        if (auto* l = qobject_cast<const QLabel*>(w)) {
            // The measurement below assumes wrapped text placed at the top; without these two
            // checks it could describe something other than what is drawn.
            QVERIFY(l->wordWrap());
            QCOMPARE(l->alignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
            flags |= l->alignment();
        } else {
            flags |= Qt::AlignCenter;
        }
        const QRect area = w->contentsRect();
        const QFontMetrics metrics(w->font());
        // The width is the real one and the height practically unlimited, so the text wraps as in
        // the widget and the result tells the full height it needs.
        const QRect need = metrics.boundingRect(QRect(0, 0, area.width(), 100000), flags, text);
        // The width matters despite the wrapping: a single word wider than the area cannot be
        // broken at a blank.
        QVERIFY2(need.width() <= area.width() && need.height() <= area.height(),
                 qPrintable(QString("\"%1\" needs %2x%3 in %4x%5")
                                .arg(text)
                                .arg(need.width())
                                .arg(need.height())
                                .arg(area.width())
                                .arg(area.height())));
        // QPushButton draws one line only: a longer caption needs a wrapping button.
        if (qobject_cast<const QPushButton*>(w) && metrics.horizontalAdvance(text) > area.width())
            QVERIFY(qobject_cast<const ui::WrapButton*>(w));
    }

    void focusOrder_data() {
        QTest::addColumn<bool>("secondOptions");
        QTest::addColumn<QStringList>("stops");
        // The stops between the two option groups. Tab follows this order and not the position on
        // screen, for example Command5 comes before Text15.
        const QStringList middle = {"Command1", "Text1",    "Command5", "Text15",   "Text16",
                                    "Command3", "Command6", "Text2",    "Command2", "Command8"};
        QTest::newRow("start-up") << false
                                  << QStringList{"Option1"} + middle +
                                         QStringList{"Option3", "Text3", "Command9"};
        // A group is one stop: its selected button, also after the selection
        // changed by code and while focus is on the other button.
        QTest::newRow("selection changed by code")
            << true
            << QStringList{"Option1"} + middle + QStringList{"Option4", "Text3", "Command9"};
    }
    void focusOrder() {
        QFETCH(bool, secondOptions);
        QFETCH(QStringList, stops);
        if (secondOptions) {
            // Changed before the window is shown, so focus still starts on Option1 while Option2
            // is the selected button.
            c.Option2->setChecked(true);
            c.Option4->setChecked(true);
        }
        showWindow();
        QCOMPARE(QApplication::focusWidget(), c.Option1);

        auto walk = [](Qt::Key key, int count) {
            QStringList seen;
            // The focus widget is looked up again for every key because the previous one moved it.
            // If focus is lost, the loop ends early and the short list fails the comparison.
            for (int i = 0; i < count && QApplication::focusWidget(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                const QWidget* now = QApplication::focusWidget();
                seen << (now ? now->objectName() : QStringLiteral("(no focus)"));
            }
            return seen;
        };
        // Around once, back to the first group's stop.
        const QString firstGroup = secondOptions ? "Option2" : "Option1";
        // There are 14 stops, so 14 Tabs visit the other 13 and come back. In the second row the
        // walk leaves from Option1 but returns to Option2, the selected button.
        QCOMPARE(walk(Qt::Key_Tab, stops.size()), stops.mid(1) + QStringList{firstGroup});
        // Backwards the same stops come in reverse, again ending on the first group's selected
        // button.
        QStringList back = stops.mid(1);
        std::reverse(back.begin(), back.end());
        QCOMPARE(walk(Qt::Key_Backtab, stops.size()), back + QStringList{firstGroup});
    }

    void optionGroups() {
        showWindow();
        QVERIFY(c.Option1->isChecked() && !c.Option2->isChecked());
        QVERIFY(c.Option3->isChecked() && !c.Option4->isChecked());

        // Each step checks both groups, since a choice in one must not change the other even
        // though all four are radio buttons in the same window.
        QTest::mouseClick(c.Option2, Qt::LeftButton);
        QVERIFY(!c.Option1->isChecked() && c.Option2->isChecked());
        QVERIFY(c.Option3->isChecked() && !c.Option4->isChecked());

        QTest::mouseClick(c.Option4, Qt::LeftButton);
        QVERIFY(!c.Option3->isChecked() && c.Option4->isChecked());
        QVERIFY(!c.Option1->isChecked() && c.Option2->isChecked());

        // Arrow keys move focus and selection within a group, and stay in it.
        QTest::keyClick(c.Option4, Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), c.Option3);
        QVERIFY(c.Option3->isChecked() && !c.Option4->isChecked());
        QVERIFY(!c.Option1->isChecked() && c.Option2->isChecked());
    }

    void digitFilterTyping_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // The letter and the minus are dropped, then 1, 2 and 3 fill the three characters Text2
        // can hold, so the 4 finds no room.
        QTest::newRow("letters and minus") << "Text2"
                                           << "1a2-34"
                                           << "123";
        QTest::newRow("space point comma plus") << "Text2"
                                                << "1 .,+2"
                                                << "12";
        // The digit after Enter still arrives, so the key is dropped without disturbing the
        // typing.
        QTest::newRow("Enter") << "Text2"
                               << "4\r5"
                               << "45";
        QTest::newRow("shifted digits") << "Text3"
                                        << "1!2@3#"
                                        << "123";
        // Text3 holds five characters; 6 and 7 are refused by the length, not by the filter.
        QTest::newRow("five digits") << "Text3"
                                     << "1234567"
                                     << "12345";
    }
    void digitFilterTyping() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        auto* edit = qobject_cast<QLineEdit*>(fields(c).at(box));
        showWindow();
        edit->setFocus();
        // Shows that Enter is stopped before the line edit can act on it: the text alone would
        // look the same either way.
        QSignalSpy returns(edit, &QLineEdit::returnPressed);
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), expected);
        QCOMPARE(returns.count(), 0);
    }

    // The filter must let through keys that are not digits but edit or move. Backspace turns 123
    // into 12, Home and Delete leave 2, and End, Left and 5 put the digit in front, giving 52.
    void digitFilterEditingKeys() {
        showWindow();
        QLineEdit* edit = c.Text3;
        edit->setFocus();
        QTest::keyClicks(edit, "123");
        QTest::keyClick(edit, '\b');
        QCOMPARE(edit->text(), QString("12"));
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(edit->text(), QString("2"));
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Left);
        QTest::keyClick(edit, '5');
        QCOMPARE(edit->text(), QString("52"));
        // The key is a letter, but with Ctrl it selects everything and must not be dropped like a
        // typed one.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(edit->selectedText(), QString("52"));
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c.Command9);
    }

    // The filter works on typing only. Inserted text is merely cut to the length, a-b9 to a-b and
    // x1234567 to x1234, so code that reads these boxes cannot count on finding digits.
    void digitFilterLeavesPastedText() {
        c.Text2->insert("a-b9");
        QCOMPARE(c.Text2->text(), QString("a-b"));
        c.Text3->setText("x1234567");
        QCOMPARE(c.Text3->text(), QString("x1234"));
    }

    // An input method delivers its text in an event of its own and not as key presses, so it takes
    // another way into the box and needs filtering there as well.
    void digitFilterComposedText() {
        QInputMethodEvent composed;
        composed.setCommitString("4x5");
        QApplication::sendEvent(c.Text3, &composed);
        QCOMPARE(c.Text3->text(), QString("45"));
    }

    void textBoxLimits_data() {
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("masked");
        // Above the 32767 characters a QLineEdit accepts by default, so the limit has to be raised
        // explicitly.
        QTest::newRow("Text1") << 40000 << false;
        QTest::newRow("Text2") << 3 << false;
        QTest::newRow("Text3") << 5 << false;
        QTest::newRow("Text15") << 5 << true;
        QTest::newRow("Text16") << 5 << true;
    }
    void textBoxLimits() {
        QFETCH(int, maxLength);
        QFETCH(bool, masked);
        auto* edit = qobject_cast<QLineEdit*>(fields(c).at(QTest::currentDataTag()));
        // At least as long as every limit in the table, so the length that remains is the limit
        // itself. setText is cut to the maximum length just like typed input.
        edit->setText(QString(40000, '7'));
        QCOMPARE(edit->text().size(), maxLength);
        QCOMPARE(edit->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
    }

    // The disabled YES/NO box draws its text at a contrast the operator can
    // read, in the light palette and in a dark one applied later.
    void protectionStatusLegible_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void protectionStatusLegible() {
        QFETCH(bool, dark);
        showWindow();
        // Applied after the window was built and shown, so colours worked out once at start-up
        // from the light palette would be caught here.
        if (dark)
            window->setPalette(darkPalette());
        c.Text14->setText(QStringLiteral("YES"));
        QVERIFY(!c.Text14->isEnabled());

        // Reads the Disabled group because that is the one a disabled box draws with.
        const QPalette p = c.Text14->palette();
        const double figure = contrast(p.color(QPalette::Disabled, QPalette::Text),
                                       p.color(QPalette::Disabled, QPalette::Base));
        qInfo("Password Protected box, %s palette: text contrast %.1f:1", QTest::currentDataTag(),
              figure);
        // 4.5 to 1 is the WCAG minimum for normal-sized text.
        QVERIFY2(figure >= 4.5, qPrintable(QString::number(figure)));

        // What is drawn: the inkiest pixel inside the frame against the field.
        const QImage drawn = c.Text14->grab().toImage();
        // Leaves out three pixels on each side so that the box's frame is not mistaken for text.
        const QRect inside = QRect(QPoint(0, 0), c.Text14->size()).adjusted(3, 3, -3, -3);
        // Takes the field colour at the right edge, halfway down. The short text must not reach
        // that point, or the comparison would start from ink.
        const QColor field = drawn.pixelColor(inside.right(), inside.center().y());
        // 1 is the lowest ratio there is, so any pixel that differs raises it. The maximum counts
        // because smoothed edges blend into the field and only the core of a stroke has the full
        // colour.
        double strongest = 1;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x)
                strongest = std::max(strongest, contrast(drawn.pixelColor(x, y), field));
        }
        QVERIFY2(strongest >= 4.5, qPrintable(QString::number(strongest)));
    }

    void accessibleNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption"); // the label naming it, "" for none
        // An empty caption means that no label is tied to the widget; then only the spoken name is
        // checked.
        auto row = [](const char* w, const char* name, const char* caption = "") {
            QTest::newRow(w) << QString(name) << QString(caption);
        };
        row("Option1", "Comm Port 1", "Label1");
        row("Option2", "Comm Port 2", "Label2");
        row("Option3", "Time Stamping On", "Label11");
        row("Option4", "Time Stamping Off", "Label13");
        // The label reads "Click for Reader Identification", yet the button must be announced by
        // what it does. Being tied to a label therefore does not settle the name.
        row("Command1", "Identify Reader", "Label4");
        row("Text1", "Reader Identification");
        row("Text14", "Password Protected", "Label14");
        row("Text15", "Current Password", "Label16");
        row("Text16", "New Password", "Label17");
        row("Text2", "Record Length", "Label18");
        row("Text3", "Maximum Records", "Label19");
        row("Command2", "Set Parameters");
        row("Command3", "Set Date/Time");
        row("Command5", "Set Password");
        row("Command6", "Read Date/Time");
        row("Command8", "Upload Reader Data");
        row("Command9", "Clear Reader Data");
        row("Frame1", "Select Comm Port");
        row("Frame2", "Reader Identification");
        row("Frame3", "Set Reader Parameters");
        row("Frame5", "Upload Reader Data");
        row("Frame6", "Set/Change Password");
        row("Frame7", "Get/Set Date/Time");
        row("Frame8", "Clear Reader Data");
    }
    void accessibleNames() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        const auto all = fields(c);
        QWidget* w = all.at(QTest::currentDataTag());
        QCOMPARE(spokenName(w), name);
        if (!caption.isEmpty()) {
            auto* label = qobject_cast<QLabel*>(all.at(caption));
            // The buddy is the link on the widget side; the next check makes sure the same link
            // reaches assistive technology.
            QCOMPARE(label->buddy(), w);
            QVERIFY(labelledBy(w, label));
        }
    }

    // Labels that show a value keep it as their name, so it is read out and
    // its changes announced; what the value is comes with it.
    void valueLabels_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Label8") << "03/05/2026  19:04:09"
                                << "Current Date/Time"
                                << "Label25";
        QTest::newRow("Label10") << "03/05/2026  19:04:11"
                                 << "Reader Date/Time"
                                 << "Label9";
        // No label stands beside this one, so the description is all that tells what the value
        // means.
        QTest::newRow("Label12") << "Records Uploaded: 00012"
                                 << "Upload progress"
                                 << "";
    }
    void valueLabels() {
        QFETCH(QString, value);
        QFETCH(QString, description);
        QFETCH(QString, caption);
        const auto all = fields(c);
        auto* label = qobject_cast<QLabel*>(all.at(QTest::currentDataTag()));
        // Set after the window was built, so the spoken name has to follow the text. A fixed
        // accessible name on the label would hide every new value.
        label->setText(value);
        QCOMPARE(spokenName(label), value);
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Description),
                 description);
        if (!caption.isEmpty())
            QVERIFY(labelledBy(label, all.at(caption)));
    }

    // Also catches a control added later without a name.
    void everyControlIsNamed() {
        for (const auto& [name, w] : fields(c)) {
            // Plain labels are skipped: some are empty at the start, and valueLabels covers those
            // that show values.
            if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) &&
                !name.startsWith("Frame"))
                continue;
            const QString spoken = spokenName(w);
            // A name of blanks only would be as silent as none, hence the trimming. An ampersand
            // is Qt's mark for a shortcut letter and has no place in a spoken name.
            QVERIFY2(!spoken.trimmed().isEmpty() && !spoken.contains('&'), qPrintable(name));
        }
    }

    // Every size decodes from the compiled-in PNGs at its own size, and the
    // entry named is the one packaged.
    void desktopIdentity() {
        ui::setDesktopIdentity();
        // The window sets no icon of its own here, and Qt then answers with the application's
        // icon, so the call above takes effect although the window already exists.
        const QIcon icon = window->windowIcon();
        QVERIFY(!icon.isNull());
        QList<QSize> sizes;
        for (const int s : {16, 22, 24, 32, 48, 64, 128, 256})
            sizes << QSize(s, s);
        // Compares the whole list, so an extra, missing or reordered size fails as well.
        QCOMPARE(icon.availableSizes(), sizes);
        for (const QSize& size : sizes) {
            // The ratio of 1.0 makes the pixmap's size equal to the requested one, whatever the
            // scaling of the screen.
            const QPixmap pixmap = icon.pixmap(size, 1.0);
            QVERIFY2(!pixmap.isNull(), qPrintable(QString::number(size.width())));
            QCOMPARE(pixmap.size(), size);
        }
        // The macro must expand to a string literal, because it is joined with the text after it
        // at compile time. The file name comes from the running application, so renaming either
        // side alone fails.
        QVERIFY(QFileInfo::exists(QStringLiteral(QUAR_ZT_PACKAGING_DIR "/%1.desktop")
                                      .arg(QGuiApplication::desktopFileName())));
    }

    // An ampersand in a caption would turn the next letter into an Alt shortcut and vanish from
    // view, and a default button could be pressed by Enter while focus is elsewhere.
    void noMnemonicsNoDefaultButtons() {
        QVERIFY(!window->windowTitle().contains('&'));
        for (const auto& [name, w] : fields(c)) {
            QVERIFY2(!textOf(w).contains('&'), qPrintable(name));
            if (auto* b = qobject_cast<QPushButton*>(w))
                QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(name));
        }
    }
};

// Widgets, fonts and icons need a QApplication, which this macro creates before the first test
// runs.
QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
