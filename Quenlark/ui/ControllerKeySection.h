#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quenlark {

class ControllerModel;

// The controller's key for the receiver it has selected: typed once, saved in
// the keyring, or forgotten.
class ControllerKeySection : public QWidget {
    Q_OBJECT
public:
    // `model` must outlive the section.
    explicit ControllerKeySection(ControllerModel &model, QWidget *parent = nullptr);

private:
    // Submits the typed key. A text that is no key stays for correction and
    // is marked invalid; a valid key that could not be stored is not, since
    // the controller model shows why.
    void save();
    void createNoSelection();
    void createForm();
    void showSelection();
    void refresh();

    ControllerModel &m_model;
    QWidget *m_noSelection;
    QWidget *m_form;
    QLabel *m_receiver;
    QLineEdit *m_text;
    QLabel *m_invalid;
    QPushButton *m_saveKey;
};

} // namespace quenlark
