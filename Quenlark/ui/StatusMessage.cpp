/*
 * Lays out a spinner, an icon, a title, a detail and a button in one column and switches them to
 * match a given content. The constructor creates and connects the widgets once; setContent then
 * sets each of them every time, so nothing of the previous status stays visible. The button's
 * action is kept in m_action and looked up when the button is clicked.
 */
#include "Quenlark/ui/StatusMessage.h"

#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/Symbols.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenlark {

StatusMessage::StatusMessage(QWidget *parent)
    : QWidget(parent)
    , m_spinner(new QProgressBar(this))
    , m_icon(new QLabel(this))
    , m_title(new QLabel(this))
    , m_detail(new QLabel(this))
    , m_button(new QPushButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);
    // A busy bar is Qt's own indeterminate progress indicator.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(64, 6);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_icon->setObjectName(QStringLiteral("statusIcon"));
    m_title->setObjectName(QStringLiteral("statusTitle"));
    m_detail->setObjectName(QStringLiteral("statusDetail"));
    m_button->setObjectName(QStringLiteral("statusButton"));
    Appearance::style(m_title, Appearance::TextSize::callout);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    // The weight is added to the font that Appearance::style has just set, so the styling has to
    // come first.
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    Appearance::style(m_detail, Appearance::TextSize::caption, Appearance::secondary(palette()));
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->setWordWrap(true);
    layout->addWidget(m_detail);
    layout->addSpacing(2);
    PointerCursor::apply(m_button, true);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // A button may come without an action, and calling an empty std::function throws.
        if (m_action)
            m_action();
    });
}

void StatusMessage::setContent(const Content &content)
{
    m_spinner->setVisible(content.spinner);
    // The spinner wins over an icon given with it. An empty icon name counts as no icon.
    const QString icon = content.spinner ? QString() : content.icon.value_or(QString());
    m_icon->setVisible(!icon.isEmpty());
    if (!icon.isEmpty())
        m_icon->setPixmap(Symbols::pixmap(icon, iconSize, Appearance::secondary(palette()), devicePixelRatioF()));
    m_title->setText(content.title);
    m_detail->setText(content.detail.value_or(QString()));
    // Presence decides, not length: a detail that is set but empty still keeps its label in the
    // layout.
    m_detail->setVisible(content.detail.has_value());
    m_button->setVisible(content.button.has_value());
    m_button->setText(content.button ? content.button->title : QString());
    // Without a button the old action is dropped, which also releases whatever it captured.
    m_action = content.button ? content.button->action : std::function<void()>();
}

} // namespace quenlark
