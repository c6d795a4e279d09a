#pragma once

// The context menu of the two port choices, on each option button and on
// its caption (right click; the Menu key or Shift+F10 on the focused
// option): the serial ports present, then "Other device…", the current
// device checked. Choosing one maps the port and remembers it. Also keeps
// each choice's tooltip and accessible description saying what it opens.

#include "port_choices.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPoint;
class QRadioButton;
class QWidget;

namespace ui {

struct Controls;
class OperatorDialogs;

class PortMenu : public QObject {
    Q_OBJECT
public:
    // Asks for any device for port 1 or 2; nothing when the operator cancelled.
    using AskDevice =
        std::function<std::optional<QString>(QWidget* parent, int port, const QString& current)>;

    // choices, the controls and dialogs must outlive this. mayOpen: false
    // while the menu must stay shut (an operation waits on the port: a
    // menu's own event loop would hold its wait up). dialogs: where a device
    // typed in that cannot be chosen is refused.
    PortMenu(ports::PortChoices& choices, const Controls& c, OperatorDialogs& dialogs,
             std::function<bool()> mayOpen, QObject* parent = nullptr);

    // The menu of port 1 or 2 as it would pop up now, a child of parent:
    // let it go before parent does. Triggering an action chooses its device
    // (the action's data); "Other device…" asks first, and refuses what the
    // choices refuse (PortChoices::refusal()), remembering nothing.
    std::unique_ptr<QMenu> menuFor(int port, QWidget* parent);

    // Replaces the input dialog behind "Other device…".
    void setAskDevice(AskDevice ask) { m_ask = std::move(ask); }

    // Rewrites the tooltip and description of port 1 or 2 from its device
    // and the ports last listed.
    void describe(int port);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int portOf(QObject* widget) const;
    void popUp(int port, QWidget* at, const QPoint& globalPos);
    void choose(int port, const QString& device);
    void askOther(int port, QWidget* parent);

    ports::PortChoices& m_choices;
    QRadioButton* m_options[2];
    QLabel* m_captions[2];
    OperatorDialogs& m_dialogs;
    std::function<bool()> m_mayOpen;
    AskDevice m_ask;
    // Listed when the operator opens a menu or looks at a tooltip, never
    // at start-up.
    QList<ports::PortDescription> m_listed;
};

} // namespace ui
