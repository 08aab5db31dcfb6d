#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quenlark {

class ControllerModel;

// Asks for the pairing key of the selected receiver. The typed text, whether
// it was found invalid and the last key stored until it has connected are the
// only state it keeps: a key is typed once, even when the store refused it or
// the receiver did not take it.
class PairingForm : public QWidget {
    Q_OBJECT

public:
    // The keys live in the Secret Service keyring, which may have to be unlocked first.
    static inline const QString keyringHint =
        QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::PairingForm", "Your keyring may ask to be unlocked so that the key can be stored."));

    explicit PairingForm(ControllerModel &model, QWidget *parent = nullptr);

    // Fresh form: not invalid, the selection's name, and the text empty, or
    // the last key stored, selected, when it has not connected.
    void reset();
    void refresh();
    void submit();

private:
    ControllerModel &m_model;
    QLabel *m_prompt;
    QLineEdit *m_field;
    QLabel *m_invalid;
    QPushButton *m_pair;
    QString m_submitted;
    QString m_unproven;
};

} // namespace quenlark
