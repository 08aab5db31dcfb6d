/*
 * Lets the user enter, replace or remove a Plex token through a masked field with two buttons.
 * Save and Remove both end in one call to the token store, whose result either shows the error
 * caption or updates the saved flag. The placeholder and button states are then derived from that
 * flag and the typed text.
 */
#include "Quenlark/ui/PlexTokenField.h"

#include "Quenlark/PlexTokenStore.h"
#include "Quenlark/ui/FormText.h"
#include "Quenlark/ui/PointerCursor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenlark {

PlexTokenField::PlexTokenField(PlexTokenStore &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_saved(store.token().has_value()), m_text(new QLineEdit(this)),
      m_save(new QPushButton(tr("Save"), this)), m_remove(new QPushButton(tr("Remove"), this)),
      m_error(FormText::caption(QString(), FormText::Tone::orange, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(FormText::caption(tr(
        "To show what Plex is playing, paste the token of the Plex Media Server on this computer. In Plex Web open an "
        "item, choose Get Info, View XML, and copy the X-Plex-Token value from the address. It is stored in your "
        "keyring and only sent to this computer's own server.")));

    m_text->setEchoMode(QLineEdit::Password);
    m_text->setAccessibleName(tr("Plex token"));
    auto *row = new QHBoxLayout;
    row->addWidget(m_text, 1);
    row->addWidget(m_save);
    row->addWidget(m_remove);
    column->addLayout(row);
    column->addWidget(m_error);

    connect(m_text, &QLineEdit::textChanged, this, &PlexTokenField::refresh);
    connect(m_save, &QPushButton::clicked, this, [this] { save(m_text->text()); });
    connect(m_remove, &QPushButton::clicked, this, [this] { save(std::nullopt); });
    m_error->hide();
    refresh();
    for (QPushButton *button : findChildren<QPushButton *>())
        PointerCursor::apply(button, true);
}

// On failure the typed text and the saved flag stay as they were, so the user can try again
// without pasting the token a second time.
void PlexTokenField::save(const std::optional<QString> &token)
{
    m_store.set(token, this, [this](Result<void> result) {
        if (!result.ok()) {
            m_error->setText(tr(qUtf8Printable(saveFailedText)));
            m_error->show();
        } else {
            // Set before the field is cleared, because clearing typed text runs refresh through
            // textChanged.
            m_saved = m_store.token().has_value();
            m_text->clear();
            m_error->hide();
        }
        // Needed even after clear(): removing a token with an empty field changes no text, so
        // textChanged would not fire and Remove would stay visible.
        refresh();
    });
}

void PlexTokenField::refresh()
{
    m_text->setPlaceholderText(m_saved ? tr("Token saved") : QStringLiteral("X-Plex-Token"));
    // Text of spaces alone counts as empty here, so Save stays disabled for it.
    m_save->setEnabled(!m_text->text().trimmed().isEmpty());
    m_remove->setVisible(m_saved);
}

} // namespace quenlark
