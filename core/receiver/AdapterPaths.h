#pragma once

#include "protocol/Error.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quenlark {

// Where the media adapter's three files are, and whether they work.
struct AdapterPaths {
    QString script;     // mediaremote-adapter.pl
    QString framework;  // MediaRemoteAdapter.framework
    QString testClient; // MediaRemoteAdapterTestClient

    // What runs the script, however it is run.
    static inline const QString interpreter = QStringLiteral("/usr/bin/perl");

    AdapterPaths() = default;
    explicit AdapterPaths(const QString &folder);

    // The "adapter" folder inside `resourcesFolder`, when all three files are there.
    static std::optional<AdapterPaths> located(const std::optional<QString> &resourcesFolder);

    bool allExist() const;

    // Runs the adapter's own test; true exactly when it exits with status 0.
    // Never fails. The child is owned by `context`.
    void selfTest(QObject *context, Completion<bool> done) const;

    friend bool operator==(const AdapterPaths &, const AdapterPaths &) = default;
};

} // namespace quenlark
