#include "wrap_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace ui {

WrapButton::WrapButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void WrapButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the bevel and focus frame; the caption is ours.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    // The whole width is available to the caption: the fixed layout leaves
    // some buttons exactly as wide as their longest line.
    QRect area = rect();
    if (isDown() || isChecked()) {
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    }
    painter.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(), text(),
                         QPalette::ButtonText);
}

} // namespace ui
