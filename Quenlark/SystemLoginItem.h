#pragma once

#include "Quenlark/LoginItemControlling.h"

#include <QString>

namespace quenlark {

// Start at login as the desktop does it: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/org.quenlark.Quenlark.desktop that runs the
// program that is running, written from the template in the resources folder
// with that program in its Exec line; a program run from its build folder is
// not installed, and no entry is written for it. The entry counts as enabled while it exists
// and is not Hidden=true (how desktop settings switch an entry off).
class SystemLoginItem final : public LoginItemControlling {
public:
    static inline const QString notInstalledText = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::SystemLoginItem",
        "Quenlark is not installed: it runs from its build folder (%1), which may be gone at the next login. "
        "Install it to launch it at login."));

    // The program this process runs.
    static QString runningProgram();
    // Whether `program` lies in a CMake build folder (a CMakeCache.txt in its
    // folder or the one above).
    static bool inBuildFolder(const QString &program);
    // ~/.config/autostart/org.quenlark.Quenlark.desktop, or under $XDG_CONFIG_HOME.
    static QString standardEntryPath();
    // autostart/org.quenlark.Quenlark.desktop in the resources folder; empty
    // when there is no resources folder.
    static QString standardTemplatePath();

    explicit SystemLoginItem(QString entryPath = standardEntryPath(), QString program = runningProgram(),
                             QString templatePath = standardTemplatePath());

    bool isEnabled() const override;
    // Writes the entry atomically, replacing one that was switched off. Fails
    // with notInstalledText for a program in a build folder, and when the
    // template cannot be read or has no Exec line.
    Result<void> registerItem() override;
    // Removing an entry that is not there succeeds.
    Result<void> unregisterItem() override;

private:
    QString m_entryPath;
    QString m_program;
    QString m_templatePath;
};

} // namespace quenlark
