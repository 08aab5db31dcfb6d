#pragma once

#include "Quenlark/LoginItemControlling.h"

#include <QString>

namespace quenlark {

// Start at login as the desktop does it: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/org.quenlark.Quenlark.desktop that runs the
// installed program, written from the template in the resources folder with
// the program in its Exec line. The entry counts as enabled while it exists
// and is not Hidden=true (how desktop settings switch an entry off).
class SystemLoginItem final : public LoginItemControlling {
public:
    // The installed program, from the build's install prefix.
    static QString installedProgram();
    // ~/.config/autostart/org.quenlark.Quenlark.desktop, or under $XDG_CONFIG_HOME.
    static QString standardEntryPath();
    // autostart/org.quenlark.Quenlark.desktop in the resources folder; empty
    // when there is no resources folder.
    static QString standardTemplatePath();

    explicit SystemLoginItem(QString entryPath = standardEntryPath(), QString program = installedProgram(),
                             QString templatePath = standardTemplatePath());

    QString entryPath() const { return m_entryPath; }

    bool isEnabled() const override;
    // Writes the entry atomically, replacing one that was switched off. Fails
    // when the template cannot be read or has no Exec line.
    Result<void> registerItem() override;
    // Removing an entry that is not there succeeds.
    Result<void> unregisterItem() override;

private:
    QString m_entryPath;
    QString m_program;
    QString m_templatePath;
};

} // namespace quenlark
