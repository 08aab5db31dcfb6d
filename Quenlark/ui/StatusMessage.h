#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quenlark {

// How every controller status is shown: a spinner or a symbol, a title, an
// optional detail and an optional button, one under the other.
class StatusMessage : public QWidget {
    Q_OBJECT

public:
    struct Button {
        QString title = {};
        std::function<void()> action;
    };
    struct Content {
        std::optional<QString> icon = {};
        bool spinner = false;
        QString title = {};
        std::optional<QString> detail = {};
        std::optional<Button> button = {};
    };

    static constexpr int iconSize = 32;

    explicit StatusMessage(QWidget *parent = nullptr);

    void setContent(const Content &content);

private:
    QProgressBar *m_spinner;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_detail;
    QPushButton *m_button;
    std::function<void()> m_action;
};

} // namespace quenlark
