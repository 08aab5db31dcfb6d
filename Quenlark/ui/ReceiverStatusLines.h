#pragma once

#include <QWidget>

class QLabel;

namespace quenlark {

class ReceiverModel;

// How the receiver role is doing: whether controllers can see it, and
// whether the media adapter passed its self-test.
class ReceiverStatusLines : public QWidget {
    Q_OBJECT

public:
    explicit ReceiverStatusLines(ReceiverModel &model, QWidget *parent = nullptr);

    void refresh();

private:
    ReceiverModel &m_model;
    QLabel *m_statusIcon;
    QLabel *m_status;
    QWidget *m_adapterLine;
    QLabel *m_adapterIcon;
    QLabel *m_adapter;
};

} // namespace quenlark
