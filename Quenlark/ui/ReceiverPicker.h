#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;

namespace quenlark {

class ControllerModel;

// The header's receiver row: the selection's kind, the list of receivers to
// choose from and a dot that tells whether the link is up.
class ReceiverPicker : public QWidget {
    Q_OBJECT

public:
    explicit ReceiverPicker(ControllerModel &model, QWidget *parent = nullptr);

    void refresh();

private:
    struct Dot {
        QColor color;
        QString tooltip;
    };

    Dot dot() const;
    void chosen(int index);

    ControllerModel &m_model;
    QLabel *m_kind;
    QComboBox *m_picker;
    // Shown instead of the list while it is empty.
    QLabel *m_empty;
    QLabel *m_dot;
    bool m_filling = false;
};

} // namespace quenlark
