/*
 * Turns a click on a mode into AppModel::setMode() and updates the sections from modeChanged, so
 * the model and not the buttons decides what is shown. showMode() creates a section the mode needs
 * and lacks, and deletes one it no longer needs; a null pointer records that a section is absent.
 * The port row comes and goes with the receiver section, and an edit in it is stored first and
 * then applied to a listening receiver.
 */
#include "Quenlark/ui/ModesTab.h"

#include "Quenlark/AppMode.h"
#include "Quenlark/AppModel.h"
#include "Quenlark/AppSettings.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/UserDefaults.h"
#include "Quenlark/ui/AppChooser.h"
#include "Quenlark/ui/ControllerKeySection.h"
#include "Quenlark/ui/FormText.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/ReceiverSection.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quenlark {

ModesTab::ModesTab(AppModel &app, UserDefaults &defaults, PlexTokenStore &plexTokens,
                   IgnoredAppsSection::Choose choose, QWidget *parent)
    : QWidget(parent), m_app(app), m_defaults(defaults), m_plexTokens(plexTokens),
      m_choose(choose ? std::move(choose) : IgnoredAppsSection::Choose(&AppChooser::choose)),
      m_modes(new QButtonGroup(this)), m_description(FormText::caption(QString())),
      m_keyFileNote(FormText::caption(QString())), m_sections(new QVBoxLayout)
{
    auto *column = new QVBoxLayout(this);
    auto *picker = new QGroupBox(tr("This computer acts as"), this);
    picker->setAccessibleName(tr("Mode"));
    auto *pickerColumn = new QVBoxLayout(picker);
    for (AppMode mode : AppModes::all) {
        auto *choice = new QRadioButton(AppModes::title(mode), picker);
        // The button's id is the mode's integer value; the click handler and showMode() both rely
        // on that to get from one to the other.
        m_modes->addButton(choice, int(mode));
        PointerCursor::apply(choice, true);
        pickerColumn->addWidget(choice);
    }
    pickerColumn->addWidget(m_description);
    column->addWidget(picker);
    m_keyFileNote->setObjectName(QStringLiteral("keyFileNote"));
    m_keyFileNote->setVisible(false);
    column->addWidget(m_keyFileNote);
    m_sections->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_sections);
    column->addStretch(1);

    // idClicked comes from user clicks and not from setChecked(), so showMode() can check a button
    // without setting the mode again.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) { m_app.setMode(AppMode(id)); });
    connect(&app, &AppModel::modeChanged, this, &ModesTab::showMode);
    showMode();
}

QWidget *ModesTab::makePortRow()
{
    auto *row = new QWidget(this);
    auto *form = new QFormLayout(row);
    form->setContentsMargins(0, 0, 0, 0);
    m_port = new QSpinBox(row);
    m_port->setRange(int(AppSettings::receiverPort.minimum), int(AppSettings::receiverPort.maximum));
    // 0 until the first start has chosen one.
    m_port->setSpecialValueText(tr("chosen at start"));
    m_port->setAccessibleName(tr("Receiver port"));
    m_port->setToolTip(tr("The TCP port controllers connect to; kept from start to start, "
                                      "changed only when another program holds it."));
    // Filled in before valueChanged is connected, so showing the stored port does not write it
    // back or restart anything.
    m_port->setValue(int(AppSettings::integer(m_defaults, AppSettings::receiverPort)));
    // Without tracking, typing 8080 reports one value when editing ends, instead of storing and
    // restarting for partial numbers on the way.
    m_port->setKeyboardTracking(false);
    m_portError = FormText::caption(QString(), FormText::Tone::red, row);
    m_portError->setVisible(false);
    form->addRow(tr("Port:"), m_port);
    form->addRow(m_portError);
    connect(m_port, &QSpinBox::valueChanged, this, &ModesTab::choosePort);
    // The port a start took, when the kept one was taken.
    connect(&m_app.receiver(), &ReceiverModel::statusChanged, m_port, [this] {
        // Blocked because this value comes from the settings: unblocked, it would run choosePort()
        // and could restart the receiver in the middle of its own status change. The spin box is
        // the connection's context object, so deleting the row also ends the connection.
        const QSignalBlocker quiet(m_port);
        m_port->setValue(int(AppSettings::integer(m_defaults, AppSettings::receiverPort)));
    });
    return row;
}

void ModesTab::choosePort(int port)
{
    // Stored before the restart, because the statusChanged handler reads the port back from the
    // settings and would otherwise show the old one. When storing fails, the error appears under
    // the field and the receiver is left as it is.
    const Result<void> kept = m_defaults.setInteger(AppSettings::receiverPort.key, port);
    m_portError->setVisible(!kept);
    m_portError->setText(kept ? QString() : kept.error().description());
    if (!kept)
        return;
    ReceiverModel &receiver = m_app.receiver();
    const auto *listening = receiver.status().as<ReceiverModel::Status::Listening>();
    // Only a receiver that is listening on another port is restarted: listening on 5000, a choice
    // of 6000 restarts it, while 5000 or 0 does not. A receiver that is not listening is not
    // started from here.
    if (listening && port != 0 && listening->port != port) {
        receiver.stop();
        receiver.start();
    }
}

void ModesTab::setKeyFile(const std::optional<QString> &path)
{
    m_keyFileNote->setVisible(path.has_value());
    m_keyFileNote->setText(path ? tr(qUtf8Printable(keyFileText)).arg(*path) : QString());
}

void ModesTab::showMode()
{
    const AppMode mode = m_app.mode();
    m_modes->button(int(mode))->setChecked(true);
    m_description->setText(AppModes::description(mode));

    // Tests for the section as well as the mode, so a change between two modes that both receive
    // keeps the existing section and its view state.
    if (AppModes::isReceiver(mode) && !m_receiverSection) {
        auto *ignoredApps = new IgnoredAppsSection(m_defaults, m_plexTokens, m_choose);
        m_receiverSection = new ReceiverSection(m_app.receiver(), ignoredApps, this);
        // Inserted at fixed places 0 and 1, while the controller's section is appended, so the
        // order stays the same whichever of them is made first.
        m_sections->insertWidget(0, m_receiverSection);
        m_portRow = makePortRow();
        m_sections->insertWidget(1, m_portRow);
    } else if (!AppModes::isReceiver(mode) && m_receiverSection) {
        // Deleting a widget also takes it out of the layout. m_port and m_portError are children
        // of m_portRow and die with it, so their pointers are cleared along with the others.
        delete m_receiverSection;
        delete m_portRow;
        m_receiverSection = nullptr;
        m_portRow = nullptr;
        m_port = nullptr;
        m_portError = nullptr;
    }
    if (AppModes::isController(mode) && !m_controllerKeySection) {
        m_controllerKeySection = new ControllerKeySection(m_app.controller(), this);
        m_sections->addWidget(m_controllerKeySection);
    } else if (!AppModes::isController(mode) && m_controllerKeySection) {
        delete m_controllerKeySection;
        m_controllerKeySection = nullptr;
    }
}

} // namespace quenlark
