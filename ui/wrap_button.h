#pragma once

// A push button whose caption wraps at word boundaries when it does not fit
// on one line; QPushButton itself only ever draws one line. text() stays the
// exact caption, so code and tests see what the user sees.

#include <QPushButton>

namespace ui {

class WrapButton : public QPushButton {
    Q_OBJECT
public:
    explicit WrapButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ui
