#pragma once

#include <QKeySequence>
#include <QKeySequenceEdit>
#include <QString>

class QLineEdit;

namespace quenlark {

// Records a key combination as QKeySequenceEdit does, but names the Super
// key "Super", as this desktop does, where Qt says "Meta": in the recorded
// combination, in one still being typed and in what setKeySequence shows.
class ShortcutRecorder : public QKeySequenceEdit {
    Q_OBJECT
public:
    explicit ShortcutRecorder(const QKeySequence &combination, QWidget *parent = nullptr);

    // A combination as the recorder shows it: "Ctrl+Alt+Super+Space".
    static QString shown(const QKeySequence &combination);
    // Qt's native text of a combination, with each "Meta" key named "Super".
    static QString withSuper(const QString &nativeText);
    // What the recorder shows now.
    QString text() const;

private:
    QLineEdit *m_field;
};

} // namespace quenlark
