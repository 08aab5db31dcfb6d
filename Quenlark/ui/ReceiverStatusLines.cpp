#include "Quenlark/ui/ReceiverStatusLines.h"

#include "Quenlark/ReceiverModel.h"
#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/Symbols.h"
#include "protocol/Overloaded.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quenlark {

namespace {

void colour(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QWidget *line(QWidget *parent, QLabel *icon, QLabel *text)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    icon->setParent(row);
    text->setParent(row);
    text->setWordWrap(true);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

ReceiverStatusLines::ReceiverStatusLines(ReceiverModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_statusIcon(new QLabel)
    , m_status(new QLabel)
    , m_adapterIcon(new QLabel)
    , m_adapter(new QLabel)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    Appearance::style(m_status, Appearance::TextSize::callout);
    layout->addWidget(line(this, m_statusIcon, m_status));
    Appearance::style(m_adapter, Appearance::TextSize::caption);
    m_adapterLine = line(this, m_adapterIcon, m_adapter);
    layout->addWidget(m_adapterLine);
    connect(&model, &ReceiverModel::statusChanged, this, &ReceiverStatusLines::refresh);
    connect(&model, &ReceiverModel::adapterWorksChanged, this, &ReceiverStatusLines::refresh);
    refresh();
}

void ReceiverStatusLines::refresh()
{
    const qreal ratio = devicePixelRatioF();
    const QColor secondary = Appearance::secondary(palette());
    struct Shown {
        QString icon;
        QString text;
        QColor color;
    };
    const Shown status = std::visit(
        Overloaded{
            [](const ReceiverModel::Status::Listening &s) {
                return Shown{QStringLiteral("checkmark.circle.fill"),
                             QStringLiteral("Visible to controllers as “%1”").arg(s.name), Appearance::green()};
            },
            [](const ReceiverModel::Status::Failed &s) {
                return Shown{QStringLiteral("exclamationmark.triangle.fill"), s.message, Appearance::red()};
            },
            [&](const ReceiverModel::Status::Starting &) {
                return Shown{QString(), QStringLiteral("Starting…"), secondary};
            },
            [&](const ReceiverModel::Status::Stopped &) {
                return Shown{QString(), QStringLiteral("Not running"), secondary};
            },
        },
        m_model.status().value);
    m_statusIcon->setVisible(!status.icon.isEmpty());
    if (!status.icon.isEmpty())
        m_statusIcon->setPixmap(Symbols::pixmap(status.icon, 14, status.color, ratio));
    m_status->setText(status.text);
    colour(m_status, status.color);

    const std::optional<bool> works = m_model.adapterWorks();
    m_adapterLine->setVisible(works.has_value());
    if (works) {
        const QColor color = *works ? secondary : Appearance::orange();
        m_adapterIcon->setPixmap(Symbols::pixmap(
            *works ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.triangle"), 12, color, ratio));
        m_adapter->setText(*works ? adapterWorksText : ReceiverModel::selfTestFailedText);
        colour(m_adapter, color);
    }
}

QString ReceiverStatusLines::statusText() const { return m_status->text(); }

QString ReceiverStatusLines::adapterText() const
{
    return m_adapterLine->isVisibleTo(this) ? m_adapter->text() : QString();
}

} // namespace quenlark
