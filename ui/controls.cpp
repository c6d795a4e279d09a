#include "controls.h"

#include "digit_filter.h"
#include "legible_when_disabled.h"
#include "password_rule.h"
#include "wrap_button.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

namespace ui {

namespace {

constexpr char caption[] = " NUV            ZT SERIES                QUAR ZT UTILITY";

QFont baseFont() {
    QFont font;
    // The designed face is missing on Linux, and the common default there is
    // too wide for the fixed layout; FreeSans keeps every caption inside its
    // control.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("FreeSans")});
    // 8.25 pt at 96 dpi. Pixels, not points, because the layout is in pixels
    // too: both then scale together under high-DPI instead of the text alone
    // growing with the screen's logical dpi.
    font.setPixelSize(11);
    return font;
}

QRect twipRect(int left, int top, int width, int height) {
    return {twips(left), twips(top), twips(width), twips(height)};
}

template <class W> W* place(W* widget, const char* name, const QRect& geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QFrame* frame(QWidget& window, const char* name, const QRect& geometry) {
    auto* f = place(new QFrame(&window), name, geometry);
    f->setFrameShape(QFrame::Box);
    return f;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
              Qt::Alignment horizontal = Qt::AlignLeft) {
    auto* l = place(new QLabel(text, parent), name, geometry);
    l->setFont(labelFont());
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(horizontal | Qt::AlignTop);
    l->setWordWrap(true);
    return l;
}

// An option button whose group is one Tab stop: the selected button. Qt on
// its own makes the stop whichever button of the group last had focus, which
// goes wrong once the selection is changed by code.
class OptionButton : public QRadioButton {
public:
    explicit OptionButton(QWidget* parent) : QRadioButton(parent) {
        connect(this, &QAbstractButton::toggled, this, &OptionButton::markTabStop);
    }

    void markTabStop() {
        const auto group = this->group();
        const bool noneSelected =
            std::none_of(group.begin(), group.end(), [](auto* b) { return b->isChecked(); });
        for (QRadioButton* b : group)
            b->setFocusPolicy(b->isChecked() || noneSelected ? Qt::StrongFocus : Qt::ClickFocus);
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QRadioButton::focusInEvent(event); // moves the Tab stop to this button
        markTabStop();
    }

    bool focusNextPrevChild(bool next) override {
        // Tab leaves the group, even from a button that is not its stop.
        for (QRadioButton* b : group())
            b->setFocusPolicy(Qt::ClickFocus);
        const bool moved = QRadioButton::focusNextPrevChild(next);
        markTabStop();
        return moved;
    }

private:
    // Auto-exclusive buttons group by parent.
    QList<QRadioButton*> group() const {
        return parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    }
};

QRadioButton* option(QWidget* parent, const char* name, const QRect& geometry, bool checked) {
    auto* o = place(new OptionButton(parent), name, geometry);
    o->setChecked(checked);
    o->markTabStop();
    return o;
}

QPushButton* command(QWidget* parent, const char* name, const QString& text,
                     const QRect& geometry) {
    auto* c = place(new WrapButton(text, parent), name, geometry);
    c->setAutoDefault(false);
    c->setDefault(false);
    return c;
}

QLineEdit* textBox(QWidget* parent, const char* name, const QRect& geometry,
                   int maxLength = std::numeric_limits<int>::max()) {
    auto* t = place(new QLineEdit(parent), name, geometry);
    t->setMaxLength(maxLength);
    return t;
}

QLineEdit* digitBox(QWidget* parent, const char* name, const QRect& geometry, int maxLength) {
    auto* t = textBox(parent, name, geometry, maxLength);
    t->installEventFilter(new DigitFilter(t));
    return t;
}

QLineEdit* passwordBox(QWidget* parent, const char* name, const QRect& geometry) {
    // The reader's password field: the core's rule, not a length of its own.
    auto* t = textBox(parent, name, geometry, ops::kPasswordLength);
    t->setEchoMode(QLineEdit::Password);
    return t;
}

// The caption next to a control names it for assistive technology. No
// mnemonic: the window has no access keys, so the buddy only relates the two.
void captionFor(QLabel* caption, QWidget* control) {
    caption->setBuddy(control);
}

// Option buttons show no text of their own: the caption beside each is its
// name, set outright so it does not hang on Qt's search for a buddy label.
void nameByCaption(QRadioButton* option, QLabel* caption) {
    option->setAccessibleName(caption->text());
    captionFor(caption, option);
}

// A label whose text is the value itself (a time, a count) keeps that text as
// its accessible name, which Qt updates as it changes; an accessibleName
// would hide the value. What it shows goes in the description instead.
void describeValue(QLabel* value, const QString& what, QLabel* caption = nullptr) {
    value->setAccessibleDescription(what);
    if (caption)
        captionFor(caption, value);
}

void setTabOrder(std::initializer_list<QWidget*> order) {
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void nameControls(const Controls& c) {
    // Each frame is named by its title, less the title's run of spaces.
    const std::pair<QFrame*, QLabel*> groups[] = {{c.Frame1, c.Label3},  {c.Frame6, c.Label15},
                                                  {c.Frame7, c.Label24}, {c.Frame3, c.Label5},
                                                  {c.Frame5, c.Label7},  {c.Frame8, c.Label20}};
    for (const auto& [frame, title] : groups)
        frame->setAccessibleName(title->text().simplified());
    // Its title is an instruction for the button under it.
    c.Frame2->setAccessibleName(QStringLiteral("Reader Identification"));

    nameByCaption(c.Option1, c.Label1);
    nameByCaption(c.Option2, c.Label2);
    nameByCaption(c.Option3, c.Label11);
    nameByCaption(c.Option4, c.Label13);

    // The identification button has no caption; the label above says what it does.
    c.Command1->setAccessibleName(QStringLiteral("Identify Reader"));
    captionFor(c.Label4, c.Command1);
    c.Text1->setAccessibleName(QStringLiteral("Reader Identification"));
    c.Text14->setAccessibleName(c.Label14->text());
    captionFor(c.Label14, c.Text14);
    captionFor(c.Label16, c.Text15);
    captionFor(c.Label17, c.Text16);
    captionFor(c.Label18, c.Text2);
    captionFor(c.Label19, c.Text3);

    describeValue(c.Label8, c.Label25->text(), c.Label25);
    describeValue(c.Label10, c.Label9->text(), c.Label9);
    describeValue(c.Label12, QStringLiteral("Upload progress"));
}

} // namespace

QFont labelFont() {
    QFont font = baseFont();
    font.setBold(true);
    return font;
}

QFont windowFont() {
    return baseFont();
}

Controls buildWindow(QWidget& window) {
    window.setWindowTitle(QString::fromLatin1(caption));
    window.setFont(windowFont());
    window.setFixedSize(twips(7320), twips(7425));
    window.move(twips(1395), twips(990));

    Controls c;
    // Frames on the right reach 15 twips past the client area; the window
    // clips them, as designed.
    c.Frame1 = frame(window, "Frame1", twipRect(0, 0, 2295, 1695));
    c.Frame2 = frame(window, "Frame2", twipRect(2400, 0, 4935, 1695));
    c.Frame6 = frame(window, "Frame6", twipRect(0, 1800, 3375, 2175));
    c.Frame7 = frame(window, "Frame7", twipRect(3480, 1800, 3855, 2175));
    c.Frame3 = frame(window, "Frame3", twipRect(0, 4080, 7335, 1575));
    c.Frame5 = frame(window, "Frame5", twipRect(0, 5760, 3735, 1575));
    c.Frame8 = frame(window, "Frame8", twipRect(3840, 5760, 3495, 1575));

    // Option buttons show no text: the label to the right names each one.
    // Buttons sharing a frame form one exclusive group.
    c.Label3 = label(c.Frame1, "Label3", "Select Comm Port", twipRect(360, 240, 1815, 255));
    c.Option1 = option(c.Frame1, "Option1", twipRect(360, 840, 255, 255), true);
    c.Label1 = label(c.Frame1, "Label1", "Comm Port 1", twipRect(720, 840, 1095, 255));
    c.Option2 = option(c.Frame1, "Option2", twipRect(360, 1200, 255, 255), false);
    c.Label2 = label(c.Frame1, "Label2", "Comm Port 2", twipRect(720, 1200, 1095, 255));

    c.Label4 = label(c.Frame2, "Label4", "Click for Reader Identification",
                     twipRect(1320, 240, 1455, 375), Qt::AlignHCenter);
    c.Label14 = label(c.Frame2, "Label14", "Password Protected", twipRect(3600, 240, 1215, 375),
                      Qt::AlignHCenter);
    c.Command1 = command(c.Frame2, "Command1", QString(), twipRect(360, 720, 3135, 255));
    c.Text14 = textBox(c.Frame2, "Text14", twipRect(3840, 720, 735, 285));
    c.Text14->setEnabled(false);
    // Disabled so that it takes no focus or typing, yet YES/NO must be read.
    new LegibleWhenDisabled(*c.Text14);
    c.Text1 = textBox(c.Frame2, "Text1", twipRect(360, 1080, 4215, 285));

    c.Label15 = label(c.Frame6, "Label15", "Set/Change Password", twipRect(720, 240, 2055, 255));
    c.Label16 = label(c.Frame6, "Label16", "Current Password", twipRect(120, 840, 1575, 255));
    c.Text15 = passwordBox(c.Frame6, "Text15", twipRect(1920, 840, 975, 285));
    c.Label17 = label(c.Frame6, "Label17", "New Password", twipRect(120, 1200, 1575, 255));
    c.Text16 = passwordBox(c.Frame6, "Text16", twipRect(1920, 1200, 975, 285));
    c.Command5 = command(c.Frame6, "Command5", "Set Password", twipRect(1080, 1680, 1215, 375));

    c.Label24 = label(c.Frame7, "Label24", "Get/Set     Date/Time", twipRect(960, 240, 2175, 255));
    c.Label25 = label(c.Frame7, "Label25", "Current Date/Time", twipRect(120, 840, 1695, 255));
    c.Label8 = label(c.Frame7, "Label8", QString(), twipRect(1800, 840, 1935, 255));
    c.Label9 = label(c.Frame7, "Label9", "Reader Date/Time", twipRect(120, 1200, 1695, 255));
    c.Label10 = label(c.Frame7, "Label10", QString(), twipRect(1800, 1200, 1935, 255));
    c.Command3 = command(c.Frame7, "Command3", "Set Date/Time", twipRect(240, 1680, 1215, 375));
    c.Command6 = command(c.Frame7, "Command6", "Read Date/Time", twipRect(2040, 1680, 1455, 375));

    c.Label5 = label(c.Frame3, "Label5", "Set Reader Parameters", twipRect(2520, 240, 2895, 255));
    c.Option3 = option(c.Frame3, "Option3", twipRect(360, 720, 255, 255), true);
    c.Label11 = label(c.Frame3, "Label11", "Time Stamping On", twipRect(600, 720, 1695, 255));
    c.Option4 = option(c.Frame3, "Option4", twipRect(360, 1080, 255, 255), false);
    c.Label13 = label(c.Frame3, "Label13", "Time Stamping Off", twipRect(600, 1080, 1695, 255));
    c.Label18 = label(c.Frame3, "Label18", "Record Length", twipRect(2640, 720, 1455, 255));
    c.Text2 = digitBox(c.Frame3, "Text2", twipRect(4680, 720, 615, 285), 3);
    c.Label19 = label(c.Frame3, "Label19", "Maximum Records", twipRect(2640, 1080, 1695, 255));
    c.Text3 = digitBox(c.Frame3, "Text3", twipRect(4680, 1080, 615, 285), 5);
    c.Command2 = command(c.Frame3, "Command2", "Set Parameters", twipRect(5760, 840, 1335, 375));

    c.Label7 = label(c.Frame5, "Label7", "Upload Reader Data", twipRect(960, 240, 1935, 255));
    c.Command8 =
        command(c.Frame5, "Command8", "Upload Reader Data", twipRect(1200, 600, 1095, 495));
    c.Label12 = label(c.Frame5, "Label12", QString(), twipRect(480, 1200, 2655, 255));
    c.Label12->hide();

    c.Label20 = label(c.Frame8, "Label20", "Clear Reader Data", twipRect(840, 240, 1815, 255));
    c.Command9 = command(c.Frame8, "Command9", "Clear Reader Data", twipRect(1080, 600, 1215, 495));

    nameControls(c);
    setTabOrder({c.Option1, c.Option2, c.Command1, c.Text1, c.Text14, c.Command5, c.Text15,
                 c.Text16, c.Command3, c.Command6, c.Text2, c.Command2, c.Command8, c.Option3,
                 c.Option4, c.Text3, c.Command9});
    // Focus lands here once the window is shown and activated.
    c.Option1->setFocus();
    return c;
}

} // namespace ui
