/*
 * Shows the receiver's state in the popover as up to two rows, each with an icon and a text.
 * ReceiverStatusLine decides what a row says; the code here picks the colours and sizes. Both
 * model signals lead to refresh(), which rewrites both rows from the model, and the constructor
 * calls it once for the first display.
 */
#include "Quenlark/ui/ReceiverStatusLines.h"

#include "Quenlark/ReceiverModel.h"
#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/ReceiverStatusLine.h"
#include "Quenlark/ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quenlark {

namespace {

// The popover's own colours for the tones of a line.
QColor colourOf(FormText::Tone tone, const QPalette &palette)
{
    // There is no default, so that a compiler which checks enum switches can point out a tone
    // without a colour. The normal tone leaves the switch and takes the palette's ordinary text
    // colour.
    switch (tone) {
    case FormText::Tone::green: return Appearance::green();
    case FormText::Tone::red: return Appearance::red();
    case FormText::Tone::orange: return Appearance::orange();
    case FormText::Tone::secondary: return Appearance::secondary(palette);
    case FormText::Tone::normal: break;
    }
    return palette.color(QPalette::WindowText);
}

// Changes one role in a copy of the label's palette and sets the copy, which leaves the label's
// other colours as they were.
void colour(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Returns a widget rather than a layout, so that a caller can hide the icon and the text together.
// The row becomes the parent of both labels.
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

// The labels start without a parent and get one from line(), so each of them has to pass through
// it. The rows are complete before refresh() runs, which uses all of them.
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
    m_status->setObjectName(QStringLiteral("receiverStatus"));
    m_adapter->setObjectName(QStringLiteral("adapterStatus"));
    Appearance::style(m_status, Appearance::TextSize::callout);
    layout->addWidget(line(this, m_statusIcon, m_status));
    Appearance::style(m_adapter, Appearance::TextSize::caption);
    // Kept, unlike the status row, because refresh() hides this row until the self-test has
    // answered.
    m_adapterLine = line(this, m_adapterIcon, m_adapter);
    layout->addWidget(m_adapterLine);
    connect(&model, &ReceiverModel::statusChanged, this, &ReceiverStatusLines::refresh);
    connect(&model, &ReceiverModel::adapterWorksChanged, this, &ReceiverStatusLines::refresh);
    refresh();
}

void ReceiverStatusLines::refresh()
{
    const qreal ratio = devicePixelRatioF();
    const auto show = [&](QLabel *icon, QLabel *text, const ReceiverStatusLine &line, int symbolSize) {
        // Read anew on each refresh, so the icon and the text share one colour that follows the
        // palette in use at that moment.
        const QColor color = colourOf(line.tone, palette());
        icon->setVisible(!line.symbol.isEmpty());
        // Without a symbol the old pixmap stays in the label, but the label is hidden.
        if (!line.symbol.isEmpty())
            icon->setPixmap(Symbols::pixmap(line.symbol, symbolSize, color, ratio));
        text->setText(line.text);
        colour(text, color);
    };
    show(m_statusIcon, m_status, ReceiverStatusLine::of(m_model.status()), 14);
    const std::optional<ReceiverStatusLine> adapter = ReceiverStatusLine::ofAdapter(m_model.adapterWorks());
    m_adapterLine->setVisible(adapter.has_value());
    if (adapter)
        show(m_adapterIcon, m_adapter, *adapter, 12);
}

} // namespace quenlark
