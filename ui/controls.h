#pragma once

// The fixed layout of the main window: every control at its place, with its
// start-up state. Positions are designed in twips; 15 twips make one pixel at
// 96 dpi, and Qt's own high-DPI scaling takes care of denser screens.

#include <QFont>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace ui {

constexpr int twips(int t) {
    return t / 15;
}

// Non-owning: every control is a child of the window, which owns it.
struct Controls {
    QFrame *Frame1 = nullptr, *Frame2 = nullptr, *Frame3 = nullptr, *Frame5 = nullptr,
           *Frame6 = nullptr, *Frame7 = nullptr, *Frame8 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr,
           *Label5 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr,
           *Label10 = nullptr, *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr,
           *Label14 = nullptr, *Label15 = nullptr, *Label16 = nullptr, *Label17 = nullptr,
           *Label18 = nullptr, *Label19 = nullptr, *Label20 = nullptr, *Label24 = nullptr,
           *Label25 = nullptr;
    QRadioButton *Option1 = nullptr, *Option2 = nullptr, *Option3 = nullptr, *Option4 = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr, *Command5 = nullptr,
                *Command6 = nullptr, *Command8 = nullptr, *Command9 = nullptr;
    QLineEdit *Text1 = nullptr, *Text2 = nullptr, *Text3 = nullptr, *Text14 = nullptr,
              *Text15 = nullptr, *Text16 = nullptr;
};

// Caption, client size and screen position of the window, its fonts, and
// every control with its start-up values, focus order and digit filters.
// Each control's objectName is its designer name ("Command8", "Label12"...).
Controls buildWindow(QWidget& window);

// Fonts: labels use the bold label font, everything else the window font.
QFont labelFont();
QFont windowFont();

} // namespace ui
