#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace quenlark::test {

// An Xvfb server of the test's own, on a display number it picks itself.
class XvfbDisplay {
public:
    // Starts Xvfb with `extraArguments` and waits until it takes clients;
    // null with the reason in `why` when it does not.
    static std::unique_ptr<XvfbDisplay> start(const QStringList &extraArguments, QString *why);
    // For a program whose QApplication is still to come: starts a server as
    // above and makes it this process's display on Qt's xcb platform; on
    // failure prints the reason and answers null.
    static std::unique_ptr<XvfbDisplay> startForThisProcess();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    QString name() const { return m_name; } // ":N"

private:
    XvfbDisplay() = default;

    QProcess m_process;
    QString m_name;
};

} // namespace quenlark::test
