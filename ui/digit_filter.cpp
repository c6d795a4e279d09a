#include "digit_filter.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>

namespace ui {

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool typesDigitsOnly(const QString& text) {
    return std::all_of(text.begin(), text.end(), isDigit);
}

// Whether a key press types a character that the filter must judge.
bool typesCharacter(const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
    case Qt::Key_Delete: // some platforms report it with text "\x7f"
        return false;
    default:
        return !key.text().isEmpty();
    }
}

} // namespace

bool DigitFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (typesCharacter(key) && !typesDigitsOnly(key.text()))
            return true;
    } else if (event->type() == QEvent::InputMethod) {
        // Characters composed through an input method arrive here instead.
        auto& im = static_cast<QInputMethodEvent&>(*event);
        QString digits = im.commitString();
        digits.removeIf([](QChar c) { return !isDigit(c); });
        if (digits.size() != im.commitString().size())
            im.setCommitString(digits, im.replacementStart(), im.replacementLength());
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
