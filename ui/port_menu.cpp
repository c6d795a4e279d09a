#include "port_menu.h"

#include "controls.h"
#include "operator_dialogs.h"
#include "platform_words.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>

namespace ui {

namespace {

std::optional<QString> askWithDialog(QWidget* parent, int port, const QString& current) {
    bool ok = false;
    const QString device =
        QInputDialog::getText(parent, QString::fromLatin1(applicationTitle),
                              words::devicePrompt(port), QLineEdit::Normal, current, &ok);
    if (!ok)
        return std::nullopt;
    return device;
}

// Menu texts take & as an accelerator mark.
QString menuText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool asksForMenu(const QKeyEvent& key) {
    const auto mods = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (key.key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

} // namespace

PortMenu::PortMenu(ports::PortChoices& choices, const Controls& c, OperatorDialogs& dialogs,
                   std::function<bool()> mayOpen, QObject* parent)
    : QObject(parent),
      m_choices(choices), m_options{c.Option1, c.Option2}, m_captions{c.Label1, c.Label2},
      m_dialogs(dialogs), m_mayOpen(std::move(mayOpen)), m_ask(askWithDialog) {
    for (int i = 0; i < 2; ++i) {
        m_options[i]->installEventFilter(this);
        m_captions[i]->installEventFilter(this);
        describe(i + 1);
    }
}

int PortMenu::portOf(QObject* widget) const {
    for (int i = 0; i < 2; ++i) {
        if (widget == m_options[i] || widget == m_captions[i])
            return i + 1;
    }
    return 0;
}

bool PortMenu::eventFilter(QObject* watched, QEvent* event) {
    const int port = portOf(watched);
    if (port == 0)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::ContextMenu: {
        // The keyboard's requests are taken as key presses below, the same
        // on every platform; some platforms send one of these as well.
        const auto* request = static_cast<QContextMenuEvent*>(event);
        if (request->reason() != QContextMenuEvent::Keyboard)
            popUp(port, widget, request->globalPos());
        return true;
    }
    case QEvent::KeyPress:
        if (widget == m_options[port - 1] && asksForMenu(*static_cast<QKeyEvent*>(event))) {
            popUp(port, widget, widget->mapToGlobal(widget->rect().bottomLeft()));
            return true;
        }
        return false;
    case QEvent::ToolTip:
        // An adapter may have come or gone since.
        m_listed = m_choices.present();
        describe(port);
        return false;
    default:
        return false;
    }
}

void PortMenu::popUp(int port, QWidget* at, const QPoint& globalPos) {
    if (m_mayOpen && !m_mayOpen())
        return;
    const std::unique_ptr<QMenu> menu = menuFor(port, at);
    menu->exec(globalPos);
}

std::unique_ptr<QMenu> PortMenu::menuFor(int port, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    menu->setObjectName(QStringLiteral("PortMenu%1").arg(port));
    menu->setTitle(QStringLiteral("Comm Port %1").arg(port));
    auto* group = new QActionGroup(menu.get());
    group->setExclusive(true);
    m_listed = m_choices.present();
    const QList<ports::PortEntry> entries = m_choices.entries(port, m_listed);
    for (int i = 0; i < entries.size(); ++i) {
        const ports::PortEntry& entry = entries[i];
        const bool adapter = entry.kind == ports::PortEntry::Kind::Adapter;
        if (i > 0 && !adapter && entries[i - 1].kind == ports::PortEntry::Kind::Adapter)
            menu->addSeparator();
        QAction* action = menu->addAction(menuText(entry.text()));
        action->setCheckable(true);
        action->setChecked(entry.current);
        action->setData(entry.device);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, port, device = entry.device] { choose(port, device); });
    }
    if (!entries.isEmpty())
        menu->addSeparator();
    QAction* other = menu->addAction(QStringLiteral("Other device…"));
    other->setObjectName(QStringLiteral("OtherDevice"));
    connect(other, &QAction::triggered, this, [this, port, parent] { askOther(port, parent); });
    return menu;
}

void PortMenu::choose(int port, const QString& device) {
    m_choices.choose(port, device);
    describe(port);
}

void PortMenu::askOther(int port, QWidget* parent) {
    const std::optional<QString> answer = m_ask(parent, port, m_choices.deviceFor(port));
    const QString device = answer ? answer->trimmed() : QString();
    if (device.isEmpty())
        return;
    // A folder or a plain file remembered would fail every later start.
    if (const QString refusal = m_choices.refusal(device); !refusal.isEmpty()) {
        m_dialogs.message(
            parent,
            QStringLiteral("Cannot use %1 for Comm Port %2").arg(device, QString::number(port)),
            QStringLiteral("Device: %1\nReason: %2").arg(device, refusal));
        return;
    }
    choose(port, device);
}

void PortMenu::describe(int port) {
    if (port != 1 && port != 2)
        return;
    const QString text = m_choices.opensText(port, m_listed);
    m_options[port - 1]->setToolTip(text);
    m_options[port - 1]->setAccessibleDescription(text);
    m_captions[port - 1]->setToolTip(text);
}

} // namespace ui
