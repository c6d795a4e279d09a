#include "legible_when_disabled.h"

#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace ui {

LegibleWhenDisabled::LegibleWhenDisabled(QWidget& box) : QObject(&box), m_box(box) {
    box.installEventFilter(this);
    apply();
}

bool LegibleWhenDisabled::eventFilter(QObject* watched, QEvent* event) {
    // The box's palette has already changed when this arrives; setting the
    // roles below sends it once more, and then nothing differs.
    if (watched == &m_box && event->type() == QEvent::PaletteChange)
        apply();
    return false;
}

void LegibleWhenDisabled::apply() {
    QPalette palette = m_box.palette();
    bool changed = false;
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText}) {
        const QColor normal = palette.color(QPalette::Active, role);
        if (palette.color(QPalette::Disabled, role) != normal) {
            palette.setColor(QPalette::Disabled, role, normal);
            changed = true;
        }
    }
    if (changed)
        m_box.setPalette(palette);
}

} // namespace ui
