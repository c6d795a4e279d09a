#pragma once

// A disabled box that still shows a value the operator must read: it keeps
// taking no focus and no editing, but draws its text in the normal text
// colour instead of the faint disabled one. Follows palette changes, so a
// dark palette applied later gets its own normal text colour.

#include <QObject>

class QWidget;

namespace ui {

class LegibleWhenDisabled : public QObject {
    Q_OBJECT
public:
    // Installs itself on box, which owns it.
    explicit LegibleWhenDisabled(QWidget& box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    QWidget& m_box;
};

} // namespace ui
