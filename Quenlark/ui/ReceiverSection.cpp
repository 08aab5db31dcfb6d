/*
 * Builds the receiver's settings from two group boxes and the ignored apps section, and keeps the
 * labels in step with the receiver model. Status and adapter changes lead to showStatus(), key and
 * keychain warning changes to showKey(); each rewrites its labels from the model, so the section
 * keeps no copy of that state. The buttons act on the model's key: one copies it, the other
 * replaces it after a confirmation. A new key is not written to the label here but arrives through
 * the model's signal.
 */
#include "Quenlark/ui/ReceiverSection.h"

#include "Quenlark/ReceiverModel.h"
#include "Quenlark/ui/CopyKeyButton.h"
#include "Quenlark/ui/FormText.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/IgnoredAppsSection.h"
#include "Quenlark/ui/ReceiverStatusLine.h"
#include "Quenlark/ui/Symbols.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenlark {

namespace {

// Between an icon and its text, and between the status lines.
constexpr int lineSpacing = 6;

// Aligns the icon to the top, so that it stays beside the first line when the text wraps. The
// caller has to add the returned layout to another one, which then owns it.
QHBoxLayout *line(QLabel *icon, QLabel *text)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(lineSpacing);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    return row;
}

// A status line: the symbol and the text, both in the tone's colour.
void showLine(QLabel *icon, QLabel *text, const ReceiverStatusLine &line)
{
    // The tone comes first because the icon below takes its colour from the text's palette.
    FormText::setTone(text, line.tone);
    text->setText(line.text);
    icon->setVisible(!line.symbol.isEmpty());
    if (!line.symbol.isEmpty()) {
        // The symbol is as tall as a line of the label's font, so it grows with the font.
        const int size = text->fontMetrics().height();
        icon->setPixmap(Symbols::pixmap(line.symbol, size, text->palette().color(QPalette::WindowText),
                                        text->devicePixelRatioF()));
    }
}

} // namespace

// Both boxes are filled before the first showStatus() and showKey(), which set the texts and
// visibility that the rows leave open. Those two calls are needed because the signals report just
// later changes.
ReceiverSection::ReceiverSection(ReceiverModel &model, IgnoredAppsSection *ignoredApps, QWidget *parent)
    : QWidget(parent), m_model(model), m_statusIcon(new QLabel(this)), m_status(new QLabel(this)),
      m_adapterIcon(new QLabel(this)),
      m_adapter(FormText::caption(QString(), FormText::Tone::secondary, this)),
      m_port(FormText::caption(QString(), FormText::Tone::secondary, this)), m_key(new QLabel(this)),
      m_copy(new CopyKeyButton(this)),
      m_keychainWarning(FormText::caption(QString(), FormText::Tone::orange, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // The key first: it is what a user comes here for.
    auto *pairing = new QGroupBox(tr("Receiver pairing key"), this);
    auto *receiver = new QGroupBox(tr("Receiver"), this);
    createReceiverRows(receiver);
    createPairingRows(pairing);
    column->addWidget(pairing);
    column->addWidget(receiver);
    // From here the section owns the widget and deletes it along with its other children.
    ignoredApps->setParent(this);
    column->addWidget(ignoredApps);

    connect(m_copy, &QPushButton::clicked, this, &ReceiverSection::copyKey);
    connect(&model, &ReceiverModel::statusChanged, this, &ReceiverSection::showStatus);
    connect(&model, &ReceiverModel::adapterWorksChanged, this, &ReceiverSection::showStatus);
    connect(&model, &ReceiverModel::keyChanged, this, &ReceiverSection::showKey);
    connect(&model, &ReceiverModel::keychainWarningChanged, this, &ReceiverSection::showKey);
    showStatus();
    showKey();
    // Has to come last: findChildren() searches the whole tree, so it also reaches the "New key…"
    // button and any buttons inside the ignored apps section, but not buttons added later.
    for (QPushButton *button : findChildren<QPushButton *>())
        PointerCursor::apply(button, true);
}

// Lays out empty status, adapter and port lines; showStatus() fills them and decides which are
// visible.
void ReceiverSection::createReceiverRows(QGroupBox *receiver)
{
    auto *receiverColumn = new QVBoxLayout(receiver);
    receiverColumn->setSpacing(lineSpacing);
    m_status->setObjectName(QStringLiteral("receiverStatus"));
    m_status->setWordWrap(true);
    receiverColumn->addLayout(line(m_statusIcon, m_status));
    receiverColumn->addLayout(line(m_adapterIcon, m_adapter));
    receiverColumn->addWidget(m_port);
}

void ReceiverSection::createPairingRows(QGroupBox *pairing)
{
    auto *pairingColumn = new QVBoxLayout(pairing);
    pairingColumn->addWidget(FormText::caption(tr("Enter this key once on the controller.")));
    m_key->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Lets the user select the key by hand as well, with the mouse or the keyboard.
    m_key->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(m_key, 1);
    keyRow->addWidget(m_copy);
    pairingColumn->addLayout(keyRow);
    auto *newKey = new QPushButton(tr("New key…"), pairing);
    newKey->setProperty("destructive", true);
    pairingColumn->addWidget(newKey, 0, Qt::AlignLeading);
    pairingColumn->addWidget(m_keychainWarning);
    connect(newKey, &QPushButton::clicked, this, &ReceiverSection::confirmNewKey);
}

// Does nothing while there is no key. The key is read from the model at the click, not from the
// label's text.
void ReceiverSection::copyKey()
{
    if (const std::optional<PairingKey> &key = m_model.key())
        m_copy->copy(*key);
}

void ReceiverSection::confirmNewKey()
{
    // The dialog does not block, so a second request can arrive while one is open; m_confirmation
    // being set means that the question is already on screen.
    if (m_confirmation)
        return;
    m_confirmation = new QMessageBox(QMessageBox::Warning, tr("Create a new pairing key?"),
                                     tr("Create a new pairing key?"), QMessageBox::Cancel, this);
    m_confirmation->setInformativeText(tr("Controllers paired with the old key will have to pair again."));
    QPushButton *create = m_confirmation->addButton(tr("Create new key"), QMessageBox::DestructiveRole);
    // Pressing Enter therefore keeps the old key.
    m_confirmation->setDefaultButton(QMessageBox::Cancel);
    connect(create, &QPushButton::clicked, this, [this] { m_model.regenerateKey(); });
    // Runs however the dialog is closed. The dialog is still emitting the signal, so it is deleted
    // later, not at once, and clearing the pointer lets the next request open a new one.
    connect(m_confirmation, &QDialog::finished, this, [this] {
        m_confirmation->deleteLater();
        m_confirmation = nullptr;
    });
    // Returns immediately; the answer arrives through the connections above, which is why they are
    // made first.
    m_confirmation->open();
}

void ReceiverSection::showStatus()
{
    const ReceiverModel::Status &status = m_model.status();
    showLine(m_statusIcon, m_status, ReceiverStatusLine::of(status));
    // Null in every state but listening. The port number exists just in that state, so the
    // firewall hint is hidden in the others.
    const auto *listening = status.as<ReceiverModel::Status::Listening>();
    m_port->setVisible(listening != nullptr);
    // The firewall, not a privacy setting, is what keeps controllers out here.
    if (listening)
        m_port->setText(tr("Controllers cannot connect? Let multicast DNS (UDP port 5353) and TCP "
                                       "port %1 through this computer's firewall.")
                            .arg(listening->port));

    // Empty until the self-test has answered; the icon and the text are then both hidden. The icon
    // needs its own call because the two share a layout, not a widget that could be hidden as one.
    const std::optional<ReceiverStatusLine> adapter = ReceiverStatusLine::ofAdapter(m_model.adapterWorks());
    m_adapter->setVisible(adapter.has_value());
    m_adapterIcon->setVisible(adapter.has_value());
    if (adapter)
        showLine(m_adapterIcon, m_adapter, *adapter);
}

// Without a key the label is emptied and copying is disabled, so no earlier key stays on screen.
// The warning is independent of the key and can show with or without one.
void ReceiverSection::showKey()
{
    const std::optional<PairingKey> &key = m_model.key();
    m_key->setText(key ? key->displayString() : QString());
    m_copy->setEnabled(key.has_value());
    const std::optional<QString> &warning = m_model.keychainWarning();
    m_keychainWarning->setText(warning.value_or(QString()));
    m_keychainWarning->setVisible(warning.has_value());
}

} // namespace quenlark
