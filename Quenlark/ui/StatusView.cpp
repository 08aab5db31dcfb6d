#include "Quenlark/ui/StatusView.h"

#include "Quenlark/ControllerModel.h"
#include "Quenlark/ui/StatusMessage.h"
#include "protocol/Overloaded.h"

#include <QVBoxLayout>

namespace quenlark {

StatusView::StatusView(ControllerModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_message(new StatusMessage(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_message);
    refresh();
}

void StatusView::refresh()
{
    using Content = StatusMessage::Content;
    using Button = StatusMessage::Button;
    const Button retry{QStringLiteral("Try again"), [this] { m_model.retry(); }};
    const Content content = std::visit(
        Overloaded{
            [](const ControllerStatus::Searching &s) {
                return Content{.spinner = true,
                               .title = s.name ? QStringLiteral("Looking for %1…").arg(*s.name)
                                               : QStringLiteral("Looking for receivers…")};
            },
            [&](const ControllerStatus::NotVisible &s) {
                return Content{.icon = QStringLiteral("wifi.exclamationmark"),
                               .title = s.name ? QStringLiteral("%1 isn't visible").arg(*s.name)
                                               : QStringLiteral("No receivers found"),
                               .detail = QStringLiteral("Check that it is on and awake, on the same network, and "
                                                        "that Quenlark is running there."),
                               .button = retry};
            },
            [](const ControllerStatus::Connecting &s) {
                return Content{.spinner = true, .title = QStringLiteral("Connecting to %1…").arg(s.name)};
            },
            [&](const ControllerStatus::NoAnswer &s) {
                return Content{
                    .icon = QStringLiteral("exclamationmark.triangle"),
                    .title = QStringLiteral("%1 isn't answering").arg(s.name),
                    .detail = QStringLiteral("It is on the network but not responding. Trying again automatically."),
                    .button = retry};
            },
            [this](const ControllerStatus::KeyMismatch &s) {
                return Content{.icon = QStringLiteral("key"),
                               .title = QStringLiteral("The pairing key doesn't match"),
                               .detail = QStringLiteral("The key on %1 may have changed. Enter the current key "
                                                        "from its Settings > Modes.")
                                             .arg(s.name),
                               .button = Button{QStringLiteral("Enter key again"),
                                                [this] { m_model.forgetSelected(); }}};
            },
            [](const ControllerStatus::Lost &s) {
                return Content{.spinner = true,
                               .title = QStringLiteral("Connection to %1 was lost").arg(s.name),
                               .detail = QStringLiteral("Reconnecting…")};
            },
            [](const ControllerStatus::NeedsReceiver &) {
                return Content{.icon = QStringLiteral("desktopcomputer"),
                               .title = QStringLiteral("Pick a receiver"),
                               .detail = QStringLiteral("Choose a computer from the list above.")};
            },
            [&](const ControllerStatus::LocalNetworkDenied &) {
                return Content{.icon = QStringLiteral("lock.shield"),
                               .title = QStringLiteral("Local network access is off"),
                               .detail = localNetworkDetail,
                               .button = retry};
            },
            [](const ControllerStatus::Connected &) { return Content{}; },
        },
        m_model.status().value);
    const bool connected = m_model.status().as<ControllerStatus::Connected>() != nullptr;
    m_message->setVisible(!connected);
    m_message->setContent(content);
}

} // namespace quenlark
