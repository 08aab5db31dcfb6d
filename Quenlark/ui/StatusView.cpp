/*
 * Turns the model's current status into what its one StatusMessage child displays. refresh()
 * visits the status variant, builds a Content with an icon or spinner, a title and, where useful,
 * a detail and a button, then passes it on. The buttons lead back into the model, through retry()
 * or forgetSelected(). Nothing here listens to the model, so refresh() has to be called after each
 * status change.
 */
#include "Quenlark/ui/StatusView.h"

#include "Quenlark/ControllerModel.h"
#include "Quenlark/ui/StatusMessage.h"
#include "protocol/Overloaded.h"

#include <QVBoxLayout>

namespace quenlark {

// The model is held by reference and must outlive the view, as the button callbacks use it too.
// The closing refresh() needs m_message, which the initialiser list has already made.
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
    // Shared by the cases where another attempt may help. Each Content gets its own copy, and the
    // callback captures only `this`, so it stays valid after refresh() returns.
    const Button retry{tr("Try again"), [this] { m_model.retry(); }};
    // Each status has its own lambda and all return Content; a status added to the variant without
    // one here does not compile.
    const Content content = std::visit(
        Overloaded{
            [](const ControllerStatus::Searching &s) {
                return Content{.spinner = true,
                               .title = s.name ? tr("Looking for %1…").arg(*s.name)
                                               : tr("Looking for receivers…")};
            },
            [&](const ControllerStatus::NotVisible &s) {
                return Content{.icon = QStringLiteral("wifi.exclamationmark"),
                               .title = s.name ? tr("%1 isn't visible").arg(*s.name)
                                               : tr("No receivers found"),
                               .detail = tr("Check that it is on and awake, on the same network, and "
                                                        "that Quenlark is running there."),
                               .button = retry};
            },
            [](const ControllerStatus::Connecting &s) {
                return Content{.spinner = true, .title = tr("Connecting to %1…").arg(s.name)};
            },
            [&](const ControllerStatus::NoAnswer &s) {
                return Content{
                    .icon = QStringLiteral("exclamationmark.triangle"),
                    .title = tr("%1 isn't answering").arg(s.name),
                    .detail = tr("It is on the network but not responding. Trying again automatically."),
                    .button = retry};
            },
            [this](const ControllerStatus::KeyMismatch &s) {
                // A new attempt would not ask for another key, so this button calls
                // forgetSelected() instead of retry().
                return Content{.icon = QStringLiteral("key"),
                               .title = tr("The pairing key doesn't match"),
                               .detail = tr("The key on %1 may have changed. Enter the current key "
                                                        "from its Settings > Modes.")
                                             .arg(s.name),
                               .button = Button{tr("Enter key again"),
                                                [this] { m_model.forgetSelected(); }}};
            },
            [](const ControllerStatus::Lost &s) {
                return Content{.spinner = true,
                               .title = tr("Connection to %1 was lost").arg(s.name),
                               .detail = tr("Reconnecting…")};
            },
            [](const ControllerStatus::NeedsReceiver &) {
                return Content{.icon = QStringLiteral("desktopcomputer"),
                               .title = tr("Pick a receiver"),
                               .detail = tr("Choose a computer from the list above.")};
            },
            [&](const ControllerStatus::LocalNetworkDenied &) {
                // tr() takes a `const char *`, so the QString goes back to UTF-8. Its bytes must
                // equal the literal marked with QT_TRANSLATE_NOOP, or the translation is not
                // found.
                return Content{.icon = QStringLiteral("lock.shield"),
                               .title = tr("Local network access is off"),
                               .detail = tr(qUtf8Printable(localNetworkDetail)),
                               .button = retry};
            },
            [](const ControllerStatus::Connected &) { return Content{}; },
        },
        m_model.status().value);
    // Connected gives an empty Content, so the message is hidden instead of shown blank. The
    // content is still set, which replaces the text and button of the status before.
    const bool connected = m_model.status().as<ControllerStatus::Connected>() != nullptr;
    m_message->setVisible(!connected);
    m_message->setContent(content);
}

} // namespace quenlark
