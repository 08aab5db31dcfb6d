#pragma once

#include "Quenlark/ui/IgnoredAppsSection.h"

#include <QWidget>

#include <optional>

class QButtonGroup;
class QLabel;
class QSpinBox;
class QVBoxLayout;

namespace quenlark {

class AppModel;
class ControllerKeySection;
class PlexTokenStore;
class ReceiverSection;
class UserDefaults;

// The mode picker and the sections the chosen mode needs: the receiver's
// when it receives, the controller's key when it controls. A section is made
// when it appears and destroyed when it goes, with its view state.
class ModesTab : public QWidget {
    Q_OBJECT
public:
    // %1: the key file.
    static inline const QString keyFileText = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::ModesTab",
        "No keyring answered, so pairing keys are kept in %1, readable only by you."));

    // The references must outlive the tab.
    ModesTab(AppModel &app, UserDefaults &defaults, PlexTokenStore &plexTokens,
             IgnoredAppsSection::Choose choose = {}, QWidget *parent = nullptr);

    // Says once, above both roles' sections, that no keyring answered and
    // where the keys are kept instead; nothing when none.
    void setKeyFile(const std::optional<QString> &path);

private:
    void showMode();
    QWidget *makePortRow();
    // Keeps the port the user chose and moves a listening receiver to it.
    void choosePort(int port);

    AppModel &m_app;
    UserDefaults &m_defaults;
    PlexTokenStore &m_plexTokens;
    IgnoredAppsSection::Choose m_choose;
    QButtonGroup *m_modes;
    QLabel *m_description;
    QLabel *m_keyFileNote;
    QVBoxLayout *m_sections;
    ReceiverSection *m_receiverSection = nullptr;
    ControllerKeySection *m_controllerKeySection = nullptr;
    QWidget *m_portRow = nullptr;
    QSpinBox *m_port = nullptr;
    QLabel *m_portError = nullptr;
};

} // namespace quenlark
