/*
 * Passes the typed key to the model and remembers it until a connection proves it right. submit()
 * keeps an accepted text in m_submitted, pairingStored moves it to m_unproven, and reaching the
 * connected state clears it. A reset() before that offers the key again for correction; after it,
 * the field starts empty.
 */
#include "Quenlark/ui/PairingForm.h"

#include "Quenlark/ControllerModel.h"
#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/PointerCursor.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace quenlark {

PairingForm::PairingForm(ControllerModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_prompt(new QLabel(this))
    , m_field(new QLineEdit(this))
    , m_invalid(new QLabel(tr("That is not a valid key."), this))
    , m_pair(new QPushButton(tr("Pair"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    Appearance::style(m_prompt, Appearance::TextSize::callout);
    m_prompt->setWordWrap(true);
    layout->addWidget(m_prompt);

    m_field->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF() * 0.92);
    m_field->setFont(mono);
    layout->addWidget(m_field);
    // Return in the field and a click on the button lead to the same submit().
    connect(m_field, &QLineEdit::returnPressed, this, &PairingForm::submit);

    Appearance::style(m_invalid, Appearance::TextSize::caption, Appearance::red());
    layout->addWidget(m_invalid);

    m_pair->setDefault(true);
    PointerCursor::apply(m_pair, true);
    layout->addWidget(m_pair, 0, Qt::AlignLeft);
    connect(m_pair, &QPushButton::clicked, this, &PairingForm::submit);

    auto *hint = new QLabel(tr(qUtf8Printable(keyringHint)), this);
    Appearance::style(hint, Appearance::TextSize::smallestCaption, Appearance::secondary(palette()));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    // The exchange empties m_submitted, so a key is taken over once; a further pairingStored
    // without a new submit() leaves m_unproven empty instead of bringing an old key back.
    connect(&model, &ControllerModel::pairingStored, this, [this] { m_unproven = std::exchange(m_submitted, {}); });
    connect(&model, &ControllerModel::connectionChanged, this, [this] {
        if (m_model.connection() == LinkState::connected)
            m_unproven.clear();
    });
    // Last, because it needs the widgets set up above: it hides the error, which would otherwise
    // show from the start, and fills in the prompt.
    reset();
}

void PairingForm::reset()
{
    m_invalid->hide();
    if (m_unproven.isEmpty()) {
        m_field->clear();
    } else {
        // The key the receiver did not take: to correct, not to type again.
        m_field->setText(m_unproven);
        m_field->selectAll();
        m_field->setFocus();
    }
    refresh();
}

void PairingForm::refresh()
{
    // Without a selection the prompt falls back to a general wording, so the form can be built
    // before a receiver is chosen.
    const QString name = m_model.selected() ? m_model.selected()->name : tr("the receiver");
    m_prompt->setText(tr("Enter the pairing key shown on %1.").arg(name));
}

void PairingForm::submit()
{
    const QString text = m_field->text();
    // The text stays until the store has the key: a failed save is told by
    // the model's own error, and the user tries again without typing.
    if (m_model.submitPairing(text)) {
        m_submitted = text;
        m_invalid->hide();
        return;
    }
    // The model can also refuse a well-formed key, so the text is parsed again here and the
    // message appears only when the key itself is malformed. Either way the text is selected,
    // ready to be corrected or replaced.
    m_invalid->setVisible(!PairingKey::fromDisplayString(text).has_value());
    m_field->selectAll();
    m_field->setFocus();
}

} // namespace quenlark
