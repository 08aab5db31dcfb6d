/*
 * Shows the controller model's receivers in a combo box and passes the user's choice back to that
 * model. Several model signals lead to refresh(), which rebuilds the whole row from the model's
 * present state: the kind symbol, the list or the text that replaces it, and the dot. A choice
 * goes the other way, through chosen() to the model's select(). Both directions rely on row 0
 * being the "Choose…" entry, so that the receiver at position i of the model's list sits in row i
 * + 1.
 */
#include "Quenlark/ui/ReceiverPicker.h"

#include "Quenlark/ControllerModel.h"
#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/Symbols.h"

#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace quenlark {

namespace {

constexpr int dotSize = 8;
constexpr int kindSize = 16;

// Draws a name too long for the picker with an ellipsis, where the style
// would cut it off.
class ElidingComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // Paints in two steps, the frame and arrow first and the label second, so that the text can be
    // shortened in between. Just the local style option is changed; the item keeps its full name.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // The icon shares the edit field with the text, so its width and a gap of 4 come off
        // first: a field 120 wide with an icon 16 wide leaves 100 for the name.
        const int room = field.width() - (option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, room);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace

ReceiverPicker::ReceiverPicker(ControllerModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_kind(new QLabel(this))
    , m_picker(new ElidingComboBox(this))
    , m_empty(new QLabel(this))
    , m_dot(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_kind->setFixedSize(kindSize, kindSize);
    layout->addWidget(m_kind);
    m_picker->setAccessibleName(tr("Receiver"));
    // As wide as the longest name where the popover has room; cut, never
    // below nine characters, rather than pushing the header's buttons out.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_picker->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Nine capital M's plus 40 for the icon and the box's own parts: with an M 10 wide, the
    // minimum is 90 + 16 + 24 = 130.
    m_picker->setMinimumWidth(m_picker->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 9 + kindSize + 24);
    PointerCursor::apply(m_picker, true);
    // The picker's cell holds the flexible space after it, so that a hidden
    // picker leaves no gap and the empty text gets the whole width.
    layout->addWidget(m_picker, 1, Qt::AlignLeft);
    m_empty->setObjectName(QStringLiteral("noReceivers"));
    Appearance::style(m_empty, Appearance::TextSize::caption, Appearance::secondary(palette()));
    m_empty->setWordWrap(true);
    m_empty->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_empty, 1);
    m_dot->setObjectName(QStringLiteral("connectionDot"));
    m_dot->setFixedSize(dotSize, dotSize);
    layout->addWidget(m_dot);
    connect(m_picker, &QComboBox::activated, this, &ReceiverPicker::chosen);
    // These signals share one slot because refresh() reads everything afresh and does not need to
    // know what changed.
    for (auto signal : {&ControllerModel::receiversChanged, &ControllerModel::selectedChanged,
                        &ControllerModel::connectionChanged, &ControllerModel::searchGraceOverChanged,
                        &ControllerModel::needsPairingChanged}) {
        connect(&model, signal, this, &ReceiverPicker::refresh);
    }
    refresh();
}

ReceiverPicker::Dot ReceiverPicker::dot() const
{
    // An established link wins over whatever the status says, so the status matters only while the
    // link is not up.
    if (m_model.connection() == LinkState::connected)
        return {Appearance::green(), tr("Connected")};
    const ControllerStatus status = m_model.status();
    if (status.as<ControllerStatus::Searching>() || status.as<ControllerStatus::Connecting>()
        || status.as<ControllerStatus::Lost>()) {
        return {Appearance::orange(), tr("Connecting")};
    }
    QColor faded = Appearance::secondary(palette());
    // Scales the alpha the colour already has instead of replacing it: 0.5 becomes 0.2.
    faded.setAlphaF(faded.alphaF() * 0.4);
    return {faded, tr("Not connected")};
}

void ReceiverPicker::refresh()
{
    const QColor symbolColor = palette().color(QPalette::WindowText);
    // Without a selection the symbol falls back to the generic kind.
    const MacKind kind = m_model.selected() ? m_model.selected()->kind : MacKind(MacKind::generic);
    m_kind->setPixmap(Symbols::pixmap(kind.symbolName(), kindSize, symbolColor, devicePixelRatioF()));

    const QList<DiscoveredReceiver> &receivers = m_model.receivers();
    // The picker's current item shows the kind itself.
    m_kind->setVisible(receivers.isEmpty());
    // Set while the rows are cleared and refilled, so that chosen() ignores anything the combo box
    // reports about a half-built list.
    m_filling = true;
    m_picker->clear();
    m_picker->addItem(tr("Choose…"));
    // Stays at 0, the "Choose…" row, when nothing is selected or the selected receiver is no
    // longer in the list.
    int current = 0;
    for (const DiscoveredReceiver &receiver : receivers) {
        m_picker->addItem(QIcon(Symbols::pixmap(receiver.kind.symbolName(), kindSize, symbolColor)), receiver.name);
        if (m_model.selected() && *m_model.selected() == receiver)
            current = m_picker->count() - 1;
    }
    m_picker->setCurrentIndex(current);
    m_filling = false;
    m_picker->setVisible(!receivers.isEmpty());
    m_empty->setVisible(receivers.isEmpty());
    m_empty->setText(m_model.searchGraceOver() ? tr("No receivers found")
                                               : tr("Searching for receivers…"));

    const Dot shown = dot();
    // Sized in device pixels but drawn in logical ones: at a ratio of 2 the pixmap is 16 by 16,
    // and the ellipse below still uses 8 by 8.
    QPixmap circle(QSize(dotSize, dotSize) * devicePixelRatioF());
    circle.setDevicePixelRatio(devicePixelRatioF());
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shown.color);
    painter.drawEllipse(QRectF(0, 0, dotSize, dotSize));
    // Painting has to end before the pixmap is handed to the label, since the painter would
    // otherwise still be active on it.
    painter.end();
    m_dot->setPixmap(circle);
    m_dot->setToolTip(shown.tooltip);
}

void ReceiverPicker::chosen(int index)
{
    if (m_filling)
        return;
    // "Choose…" stands for no selection and changes nothing: the picker goes
    // back to showing what is selected.
    if (index <= 0 || index > m_model.receivers().size())
        return refresh();
    // Row 1 is the list's entry 0. The receiver is copied, so it stays valid even if the model's
    // list changes while select() runs.
    const DiscoveredReceiver receiver = m_model.receivers().at(index - 1);
    m_model.select(receiver);
}

} // namespace quenlark
