/*
 * Lets the user edit two stored settings, the list of ignored apps and one optional fallback app,
 * and shows each as rows of widgets. An edit goes through the user defaults first; the in-memory
 * copy follows only if that write succeeded, and the rows are then rebuilt from the copy. After a
 * failed write the display therefore returns to the last stored state, with the error shown at the
 * top. Picking an app and testing whether key presses work are callbacks handed in by the creator.
 */
#include "Quenlark/ui/IgnoredAppsSection.h"

#include "Quenlark/AppSettings.h"
#include "Quenlark/UserDefaults.h"
#include "Quenlark/ui/AppLabel.h"
#include "Quenlark/ui/FormText.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/PlexTokenField.h"
#include "protocol/RemoteError.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenlark {

namespace {

// Taking index 0 until it yields null empties the layout without index shifts. A layout item does
// not own its widget, so the widget is deleted separately; a nested layout is emptied first
// because deleting it would leave its widgets behind. The layout passed in survives and can be
// refilled.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

// The stretch of 1 gives the leading widget the spare width, which pushes the trailing controls to
// the far end. The result has no parent until the caller adds it to a layout.
QWidget *row(QWidget *leading, const QList<QWidget *> &trailing)
{
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(leading, 1);
    for (QWidget *control : trailing)
        layout->addWidget(control);
    return widget;
}

// Rows come and go, so every rebuild points at the buttons again.
void pointAtButtons(QWidget *section)
{
    for (QPushButton *button : section->findChildren<QPushButton *>())
        PointerCursor::apply(button, true);
}

} // namespace

// Tests only that DISPLAY is set and not empty; no connection to an X server is tried.
bool IgnoredAppsSection::x11SessionPresent()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

IgnoredAppsSection::IgnoredAppsSection(UserDefaults &defaults, PlexTokenStore &plexTokens, Choose choose,
                                       KeyPressesWork keyPressesWork, QWidget *parent)
    : QWidget(parent), m_defaults(defaults), m_plexTokens(plexTokens), m_choose(std::move(choose)),
      m_keyPressesWork(std::move(keyPressesWork)),
      m_apps(defaults.stringList(AppSettings::ignoredAppsKey).value_or(QStringList())),
      m_fallback(defaults.string(AppSettings::fallbackAppKey)), m_appRows(new QVBoxLayout),
      m_fallbackRows(new QVBoxLayout), m_saveError(FormText::caption(QString(), FormText::Tone::red, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_saveError);
    m_saveError->hide();

    auto *ignored = new QGroupBox(tr("Ignored apps"), this);
    auto *ignoredColumn = new QVBoxLayout(ignored);
    ignoredColumn->addWidget(FormText::caption(
        tr("Controllers cannot use these apps on this computer, for example a Spotify that only "
                       "remote-controls another device.")));
    ignoredColumn->addLayout(m_appRows);
    auto *add = new QPushButton(tr("Add app…"), ignored);
    connect(add, &QPushButton::clicked, this, &IgnoredAppsSection::addApp);
    ignoredColumn->addWidget(add, 0, Qt::AlignLeading);
    column->addWidget(ignored);

    auto *fallback = new QGroupBox(tr("Fallback player"), this);
    auto *fallbackColumn = new QVBoxLayout(fallback);
    fallbackColumn->addWidget(FormText::caption(
        tr("While an ignored app is what is playing, controllers can only toggle play and pause on this "
                       "app. It cannot report what is playing, and play and pause are the same toggle. Needs an "
                       "X11 session: Quenlark presses the app's play key through the X server.")));
    fallbackColumn->addLayout(m_fallbackRows);
    column->addWidget(fallback);

    // The rebuilds come after both row layouts are attached to their group boxes: only then do
    // added rows become descendants of this widget, where the search for buttons finds them.
    rebuildApps();
    rebuildFallback();
}

void IgnoredAppsSection::addApp()
{
    const std::optional<QString> id = m_choose(this);
    // A cancelled choice or an app already listed ends here, without a write. With A and B listed,
    // choosing B changes nothing, while choosing C stores A, B, C.
    if (!id || m_apps.contains(*id))
        return;
    QStringList apps = m_apps;
    apps.append(*id);
    writeApps(apps);
}

void IgnoredAppsSection::removeApp(const QString &id)
{
    // Edits a copy, so m_apps still matches the stored list if the write fails.
    QStringList apps = m_apps;
    apps.removeAll(id);
    writeApps(apps);
}

// No id removes the key instead of storing an empty text, so the next start reads no fallback at
// all.
void IgnoredAppsSection::setFallback(const std::optional<QString> &id)
{
    const Result<void> written = id ? m_defaults.setString(AppSettings::fallbackAppKey, *id)
                                    : m_defaults.remove(AppSettings::fallbackAppKey);
    if (showSaved(written))
        m_fallback = id;
    rebuildFallback();
}

void IgnoredAppsSection::chooseFallback()
{
    // Cancelling keeps the current fallback; passing the empty result on would clear it.
    if (const std::optional<QString> id = m_choose(this))
        setFallback(id);
}

void IgnoredAppsSection::writeApps(const QStringList &apps)
{
    if (showSaved(m_defaults.setStringList(AppSettings::ignoredAppsKey, apps)))
        m_apps = apps;
    rebuildApps();
}

// A success also hides the message of an earlier failure. Callers use the returned value to decide
// whether to take over the new setting.
bool IgnoredAppsSection::showSaved(const Result<void> &written)
{
    m_saveError->setVisible(!written.ok());
    if (!written.ok())
        m_saveError->setText(tr("Could not save the setting: %1").arg(RemoteError::userMessage(written.error())));
    return written.ok();
}

void IgnoredAppsSection::rebuildApps()
{
    clearLayout(m_appRows);
    for (const QString &id : std::as_const(m_apps)) {
        auto *remove = new QPushButton(tr("Remove"));
        // The id is captured by value because the handler runs long after the loop's reference has
        // ended.
        connect(remove, &QPushButton::clicked, this, [this, id] { removeApp(id); });
        m_appRows->addWidget(row(new AppLabel(id), {remove}));
    }
    pointAtButtons(this);
}

void IgnoredAppsSection::rebuildFallback()
{
    clearLayout(m_fallbackRows);

    QWidget *shown = nullptr;
    if (m_fallback) {
        shown = new AppLabel(*m_fallback);
    } else {
        auto *none = new QLabel(tr("None"));
        FormText::setTone(none, FormText::Tone::secondary);
        shown = none;
    }
    QList<QWidget *> controls;
    if (m_fallback) {
        auto *clear = new QPushButton(tr("Clear"));
        connect(clear, &QPushButton::clicked, this, [this] { setFallback(std::nullopt); });
        controls.append(clear);
    }
    auto *choose = new QPushButton(m_fallback ? tr("Change…") : tr("Choose app…"));
    connect(choose, &QPushButton::clicked, this, &IgnoredAppsSection::chooseFallback);
    controls.append(choose);
    m_fallbackRows->addWidget(row(shown, controls));

    if (m_fallback == plexDesktop)
        m_fallbackRows->addWidget(new PlexTokenField(m_plexTokens));
    // Asked again at each rebuild, and only with a fallback set, since without one there is no key
    // to press.
    if (m_fallback && !m_keyPressesWork())
        m_fallbackRows->addWidget(FormText::caption(tr(qUtf8Printable(noX11Text)), FormText::Tone::orange));
    pointAtButtons(this);
}

} // namespace quenlark
