/*
 * Lets the user type, save or forget the key for the receiver selected in the model. Two pages
 * share the group box, and showSelection() shows the form when a receiver is selected and the hint
 * otherwise. save() hands the text to the model, and the field is emptied later, when the model
 * reports pairingStored. Every change of the text, that clearing included, passes through
 * refresh(), which sets whether the save button can be pressed.
 */
#include "Quenlark/ui/ControllerKeySection.h"

#include "Quenlark/ControllerModel.h"
#include "Quenlark/ui/FormText.h"
#include "Quenlark/ui/PointerCursor.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenlark {

ControllerKeySection::ControllerKeySection(ControllerModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_noSelection(new QWidget), m_form(new QWidget), m_receiver(new QLabel),
      m_text(new QLineEdit), m_invalid(FormText::caption(tr("That is not a valid key."), FormText::Tone::red)),
      m_saveKey(new QPushButton(tr("Save key")))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *box = new QGroupBox(tr("Controller: key for the selected receiver"), this);
    column->addWidget(box);
    auto *pages = new QVBoxLayout(box);
    pages->setContentsMargins(0, 0, 0, 0);

    createNoSelection();
    // The widgets were created without a parent; adding them to the box's layout gives them one,
    // and with it an owner.
    pages->addWidget(m_noSelection);
    createForm();
    pages->addWidget(m_form);

    m_invalid->hide();
    connect(m_text, &QLineEdit::returnPressed, this, &ControllerKeySection::save);
    connect(m_text, &QLineEdit::textChanged, this, &ControllerKeySection::refresh);
    connect(m_saveKey, &QPushButton::clicked, this, &ControllerKeySection::save);
    connect(&model, &ControllerModel::selectedChanged, this, &ControllerKeySection::showSelection);
    connect(&model, &ControllerModel::pairingStored, m_text, &QLineEdit::clear);
    // The signals report later changes only, so the page and the button are set once here for the
    // current state.
    showSelection();
    refresh();
    // Runs after both pages are in the layouts, because findChildren() reaches only widgets
    // already parented under this one, "Forget key" among them.
    for (QPushButton *button : findChildren<QPushButton *>())
        PointerCursor::apply(button, true);
}

void ControllerKeySection::createNoSelection()
{
    auto *noSelection = new QVBoxLayout(m_noSelection);
    auto *pick = new QLabel(tr("Pick a receiver in the tray popover first."));
    pick->setWordWrap(true);
    FormText::setTone(pick, FormText::Tone::secondary);
    noSelection->addWidget(pick);
}

void ControllerKeySection::createForm()
{
    auto *form = new QVBoxLayout(m_form);
    auto *fields = new QFormLayout;
    fields->addRow(tr("Receiver"), m_receiver);
    m_text->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"));
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setAccessibleName(tr("Key"));
    fields->addRow(tr("Key"), m_text);
    form->addLayout(fields);
    form->addWidget(m_invalid);
    auto *buttons = new QHBoxLayout;
    auto *forget = new QPushButton(tr("Forget key"));
    forget->setProperty("destructive", true);
    buttons->addWidget(m_saveKey);
    buttons->addWidget(forget);
    buttons->addStretch(1);
    connect(forget, &QPushButton::clicked, this, [this] { m_model.forgetSelected(); });
    form->addLayout(buttons);
    form->addWidget(FormText::caption(
        tr("Your keyring may ask to be unlocked first. Unlock it so the key can be saved.")));
}

void ControllerKeySection::save()
{
    const QString text = m_text->text();
    // Kept until the store has the key (pairingStored clears it).
    if (m_model.submitPairing(text)) {
        m_invalid->hide();
        return;
    }
    // The model can refuse a well-formed key as well; the message appears just when the text
    // itself does not parse as one.
    m_invalid->setVisible(!PairingKey::fromDisplayString(text).has_value());
    // With the whole text selected and focused, the next typing or paste replaces the refused key.
    m_text->selectAll();
    m_text->setFocus();
}

void ControllerKeySection::showSelection()
{
    const std::optional<DiscoveredReceiver> &selected = m_model.selected();
    // Without a selection the old name stays in the label, unseen because the form is hidden.
    if (selected)
        m_receiver->setText(selected->name);
    m_noSelection->setVisible(!selected);
    m_form->setVisible(selected.has_value());
}

void ControllerKeySection::refresh()
{
    // Blanks alone count as empty, so "  " leaves the button disabled.
    m_saveKey->setEnabled(!m_text->text().trimmed().isEmpty());
}

} // namespace quenlark
