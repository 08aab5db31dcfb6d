#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// An Xvfb server of the test's own, on a display number it picks itself.
class XvfbDisplay {
public:
    explicit XvfbDisplay(const QStringList &extraArguments = {});
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    bool started() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; } // ":N"
    QString log() const { return m_log; }

private:
    QProcess m_process;
    QString m_name;
    QString m_log;
};
