#pragma once

// Keeps typed characters in a numeric text box to the digits 0-9.
// Backspace and keys that type nothing (arrows, Delete, Home, End, Tab) pass,
// as do shortcuts held with Ctrl, Alt or Meta. Pasted or programmatically set
// text is not filtered: only the box's maxLength applies to it.

#include <QObject>

namespace ui {

class DigitFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace ui
