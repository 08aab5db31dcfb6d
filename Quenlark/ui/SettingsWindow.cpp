/*
 * Builds the settings window with its three scrolling tabs and ties the visible tab to the
 * application model. The model holds the current tab: a click on a tab writes it there, and a
 * change made elsewhere comes back through showTab(). Setting the tab that is already current
 * emits nothing, which ends the round trip. tabOrder translates between tab positions and
 * SettingsTab values in both directions.
 */
#include "Quenlark/ui/SettingsWindow.h"

#include "Quenlark/AppIdentifier.h"
#include "Quenlark/AppModel.h"
#include "Quenlark/ui/GeneralTab.h"
#include "Quenlark/ui/ModesTab.h"
#include "Quenlark/ui/ShortcutsTab.h"
#include "Quenlark/ui/Symbols.h"
#include "desktop/ResourcePaths.h"

#include <QIcon>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quenlark {

namespace {

// A tab taller than the window scrolls; it never grows sideways.
// The installed theme's, else the drawing in the resources folder.
QIcon applicationIcon()
{
    // Without a resources folder the fallback is an empty icon, so the window then depends on the
    // theme alone.
    const std::optional<QString> resources = ResourcePaths::resourcesFolder();
    const QIcon drawn = resources ? QIcon(*resources + QStringLiteral("/images/AboutIcon.svg")) : QIcon();
    return QIcon::fromTheme(appIdentifier, drawn);
}

// The scroll area takes ownership of the content and fits it to its own width, so that text wraps
// instead of running out of sight.
QScrollArea *scrolling(QWidget *content)
{
    auto *area = new QScrollArea;
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

// In the order the window shows them.
constexpr SettingsTab tabOrder[] = {SettingsTab::general, SettingsTab::modes, SettingsTab::shortcuts};

// A tab missing from the table gives 0, the first tab.
int indexOf(SettingsTab tab)
{
    for (int index = 0; index < int(std::size(tabOrder)); ++index)
        if (tabOrder[index] == tab)
            return index;
    return 0;
}

} // namespace

SettingsWindow::SettingsWindow(AppModel &app, AppUpdates &updates, UserDefaults &defaults, GlobalShortcuts &shortcuts,
                               PlexTokenStore &plexTokens, IgnoredAppsSection::Choose choose, QWidget *parent)
    : QWidget(parent, Qt::Window), m_app(app), m_tabs(new QTabWidget(this)),
      m_modes(new ModesTab(app, defaults, plexTokens, std::move(choose)))
{
    setWindowTitle(tr("Quenlark Settings"));
    setWindowIcon(applicationIcon());
    // Resizable, and larger where a larger font needs it.
    // The application lives in the tray: closing its settings must not end it.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_tabs);
    m_tabs->setDocumentMode(false);
    // The tabs must be added in the order of tabOrder, because positions are converted through
    // that table.
    m_tabs->addTab(scrolling(new GeneralTab(app, updates, defaults)), Symbols::icon(QStringLiteral("gearshape")), tr("General"));
    m_tabs->addTab(scrolling(m_modes), Symbols::icon(QStringLiteral("switch.2")), tr("Modes"));
    m_tabs->addTab(scrolling(new ShortcutsTab(shortcuts, defaults)), Symbols::icon(QStringLiteral("keyboard")), tr("Shortcuts"));

    // Connected after the tabs are added: the first tab added becomes current and emits this
    // signal, which would otherwise overwrite the model's tab with the general one before
    // showTab() reads it. The range check also covers -1, which means no current tab.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < int(std::size(tabOrder)))
            m_app.setSettingsTab(tabOrder[index]);
    });
    connect(&app, &AppModel::settingsTabChanged, this, &SettingsWindow::showTab);
    showTab();
    // Takes the larger value for width and height separately: 500 by 400 against a hint of 450 by
    // 600 gives 500 by 600.
    resize(contentSize.expandedTo(sizeHint()));
}

// Picks the tab before the window appears. The base class is named because this overload hides
// QWidget's show(). Raising and activating bring a window that is already open to the front.
void SettingsWindow::show(SettingsTab tab)
{
    m_app.setSettingsTab(tab);
    QWidget::show();
    raise();
    activateWindow();
}

void SettingsWindow::showTab()
{
    m_tabs->setCurrentIndex(indexOf(m_app.settingsTab()));
}

} // namespace quenlark
