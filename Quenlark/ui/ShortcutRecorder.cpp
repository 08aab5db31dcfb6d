#include "Quenlark/ui/ShortcutRecorder.h"

#include <QLineEdit>
#include <QRegularExpression>

namespace quenlark {

ShortcutRecorder::ShortcutRecorder(const QKeySequence &combination, QWidget *parent)
    : QKeySequenceEdit(parent), m_field(findChild<QLineEdit *>())
{
    // The edit writes its field's text itself on every key and on every
    // setKeySequence; each write is named again before it is painted.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString named = withSuper(text);
        if (named != text)
            m_field->setText(named);
    });
    setKeySequence(combination);
}

QString ShortcutRecorder::shown(const QKeySequence &combination)
{
    return withSuper(combination.toString(QKeySequence::NativeText));
}

QString ShortcutRecorder::withSuper(const QString &nativeText)
{
    // Only the whole name of a modifier or key: it starts the text or follows
    // "+" or ", ", and ends the text or comes before "+" or ",".
    static const QRegularExpression meta(QStringLiteral("(?<=^|[+ ])Meta(?=\\+|,|$)"));
    return QString(nativeText).replace(meta, QStringLiteral("Super"));
}

QString ShortcutRecorder::text() const
{
    return m_field->text();
}

} // namespace quenlark
