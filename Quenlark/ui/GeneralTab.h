#pragma once

#include "protocol/Error.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLayout;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace quenlark {

class AppModel;
class AppUpdates;
class UserDefaults;

// Startup, the amounts the controls and shortcuts use, updates, and about.
// Every change is stored at once.
class GeneralTab : public QWidget {
    Q_OBJECT
public:
    // The references must outlive the tab.
    GeneralTab(AppModel &app, AppUpdates &updates, UserDefaults &defaults, QWidget *parent = nullptr);

    // "never", or the time in the user's locale, short.
    static QString lastCheckText(const QDateTime &time);

    // Says under the tab's top edge when a change could not be stored.
    void showSaved(const Result<void> &written);

private:
    QGroupBox *createStartup();
    QGroupBox *createControls();
    QGroupBox *createUpdates();
    QGroupBox *createAbout();
    QLabel *createAboutImage(QWidget *about);
    QLayout *createAboutTexts(QWidget *about);
    QToolButton *createSourceButton(QWidget *about);
    void showLaunchAtLogin();
    void showLastCheck();
    // What the last check found: a newer version with its address, up to date, or why it failed.
    void showOutcome();

    AppModel &m_app;
    AppUpdates &m_updates;
    UserDefaults &m_defaults;
    QCheckBox *m_launchAtLogin;
    QLabel *m_launchAtLoginError;
    QCheckBox *m_autoConnect;
    QSpinBox *m_volumeStep;
    QSpinBox *m_skipShort;
    QSpinBox *m_skipLong;
    QCheckBox *m_automaticChecks;
    QCheckBox *m_automaticInstall;
    QLabel *m_lastChecked;
    QPushButton *m_checkForUpdates;
    QLabel *m_outcome;
    QLabel *m_saveError;
};

} // namespace quenlark
