#pragma once

#include "link/ControllerStatus.h"

#include <QWidget>

namespace quenlark {

class ControllerModel;
class StatusMessage;

// The controller's status as one message, with the button that helps.
class StatusView : public QWidget {
    Q_OBJECT

public:
    // A firewall, not a privacy page, keeps a Linux desktop off the local network.
    static inline const QString localNetworkDetail = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::StatusView",
        "Allow Quenlark through this computer's firewall (multicast DNS on UDP port 5353 and the "
        "receiver's TCP port), then try again."));

    explicit StatusView(ControllerModel &model, QWidget *parent = nullptr);

    // Shows the model's status as it is now.
    void refresh();

private:
    ControllerModel &m_model;
    StatusMessage *m_message;
};

} // namespace quenlark
