#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace quenlark::test {

// A small X11 client in a child process: one top-level window that carries
// _NET_WM_PID and reports every key press and release it receives. The child
// is this test binary again, started through a link named `programName`, so
// that it runs under that name.
class KeyRecorder {
public:
    // Set in the child's environment; the test binary then records instead of testing.
    static constexpr const char *modeVariable = "QUENLARK_KEY_RECORDER";

    // Starts the child on `display` and waits until its window is mapped;
    // null with the reason in `why` when it is not.
    static std::unique_ptr<KeyRecorder> start(const QString &linkDirectory, const QString &programName,
                                              const QString &display, QString *why);
    ~KeyRecorder();
    KeyRecorder(const KeyRecorder &) = delete;
    KeyRecorder &operator=(const KeyRecorder &) = delete;

    std::uint32_t window() const { return m_window; }
    std::int64_t pid() const { return m_process.processId(); }
    QString programPath() const { return m_programPath; }

    // The events the window received since the last call, as "press space",
    // "release space". Sends the window a marker and waits for it to come back,
    // so nothing sent before the call is still on its way; absent when the
    // marker never came back.
    std::optional<QStringList> eventsSoFar();

    // The child's side: never returns.
    [[noreturn]] static void runInChild();

private:
    KeyRecorder(const QString &programPath, const QString &display);
    bool readLineInto(QString &line);

    QProcess m_process;
    QString m_programPath;
    QString m_display;
    std::uint32_t m_window = 0;
};

} // namespace quenlark::test
