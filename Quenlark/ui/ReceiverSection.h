#pragma once

#include <QWidget>


class QGroupBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace quenlark {

class CopyKeyButton;
class IgnoredAppsSection;
class ReceiverModel;

// The receiver's part of the Modes tab: how the receiver runs, the ignored
// apps and fallback player, and the pairing key controllers enter.
class ReceiverSection : public QWidget {
    Q_OBJECT
public:
    // `model` must outlive the section; it takes `ignoredApps`.
    ReceiverSection(ReceiverModel &model, IgnoredAppsSection *ignoredApps, QWidget *parent = nullptr);

private:
    // Puts the key's display form on the clipboard; the button says so.
    void copyKey();
    // Asks before the key is replaced; the dialog is open while it asks.
    void confirmNewKey();
    void createReceiverRows(QGroupBox *receiver);
    void createPairingRows(QGroupBox *pairing);
    void showStatus();
    void showKey();

    ReceiverModel &m_model;
    QLabel *m_statusIcon;
    QLabel *m_status;
    QLabel *m_adapterIcon;
    QLabel *m_adapter;
    QLabel *m_port;
    QLabel *m_key;
    CopyKeyButton *m_copy;
    QLabel *m_keychainWarning;
    QMessageBox *m_confirmation = nullptr;
};

} // namespace quenlark
