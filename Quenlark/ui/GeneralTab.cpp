/*
 * Builds the general settings page and keeps it in step with its sources: the app model for launch
 * at login, the updater for checks and their outcome, and the stored defaults for automatic
 * connection and the step sizes. The constructor makes the controls, then the create methods place
 * them in group boxes and connect them. User changes leave through the controls' signals, and news
 * from the model and the updater comes back through the show methods, which also run once while
 * building to fill the page. Writes to the defaults report to one shared error line at the top.
 */
#include "Quenlark/ui/GeneralTab.h"

#include "Quenlark/AppModel.h"
#include "Quenlark/AppSettings.h"
#include "Quenlark/AppUpdates.h"
#include "Quenlark/UserDefaults.h"
#include "Quenlark/ui/BuildInfo.h"
#include "Quenlark/ui/FormText.h"
#include "Quenlark/ui/MenuBarIcon.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/Symbols.h"
#include "protocol/RemoteError.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quenlark {

namespace {

// The macro comes from the build and must be a string literal, as QStringLiteral accepts nothing
// else.
const QUrl sourcePage(QStringLiteral(QUENLARK_SOURCE_URL));

// Tight enough that the four sections fit the window without scrolling.
constexpr int sectionSpacing = 4;
// Left, top, right and bottom; the smaller vertical margins save height.
constexpr QMargins sectionMargins(10, 4, 10, 4);
constexpr int aboutImageSize = 56;
constexpr int identitySpacing = 12;
constexpr int aboutLineSpacing = 2;
constexpr int titleSpacing = 6;
constexpr int sourceIconSize = 16;
// Room beside the widest value for the arrows and the frame.
constexpr int stepperChrome = 40;

// Named as its row says, so that a screen reader says more than the value.
QSpinBox *stepper(UserDefaults &defaults, const AppSettings::IntegerSetting &setting, const QString &name,
                  const QString &suffix, GeneralTab *parent)
{
    auto *box = new QSpinBox(parent);
    box->setAccessibleName(name);
    // Set before the value, because a spin box starts with a range of 0 to 99 and clamps to it: a
    // stored 300 would otherwise turn into 99.
    box->setRange(int(setting.minimum), int(setting.maximum));
    box->setSingleStep(1);
    box->setSuffix(suffix);
    box->setAlignment(Qt::AlignRight);
    // The same width for all three, so the values line up.
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("600 s")) + stepperChrome);
    box->setValue(int(AppSettings::integer(defaults, setting)));
    // Connected after the value is loaded, so that loading neither writes it back nor calls
    // showSaved() while the tab is still being constructed. The defaults are held by reference and
    // must outlive the tab.
    QObject::connect(box, &QSpinBox::valueChanged, parent, [parent, &defaults, key = setting.key](int value) {
        parent->showSaved(defaults.setInteger(key, value));
    });
    return box;
}

} // namespace

QString GeneralTab::lastCheckText(const QDateTime &time)
{
    // An invalid time stands for no check so far.
    if (!time.isValid())
        return tr("never");
    return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
}

// The steppers read their stored values while the members are being initialised; the other
// controls are filled in the create methods.
GeneralTab::GeneralTab(AppModel &app, AppUpdates &updates, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent), m_app(app), m_updates(updates), m_defaults(defaults),
      m_launchAtLogin(new QCheckBox(tr("Launch at login"), this)),
      m_launchAtLoginError(FormText::caption(QString(), FormText::Tone::red, this)),
      m_autoConnect(new QCheckBox(tr("Connect to the last receiver automatically"), this)),
      m_volumeStep(stepper(defaults, AppSettings::volumeStepPercent, tr("Volume step for shortcuts"), tr(" %"), this)),
      m_skipShort(stepper(defaults, AppSettings::skipShortSeconds, tr("Short skip"), tr(" s"), this)),
      m_skipLong(stepper(defaults, AppSettings::skipLongSeconds, tr("Long skip"), tr(" s"), this)),
      m_automaticChecks(new QCheckBox(tr("Check for updates automatically"), this)),
      m_automaticInstall(new QCheckBox(tr("Download and install updates automatically"), this)),
      m_lastChecked(new QLabel(this)), m_checkForUpdates(new QPushButton(tr("Check for Updates…"), this)),
      m_outcome(FormText::caption(QString(), FormText::Tone::secondary, this)),
      m_saveError(FormText::caption(QString(), FormText::Tone::red, this))
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(sectionSpacing);
    // Placed above the sections and hidden until a write fails.
    column->addWidget(m_saveError);
    m_saveError->hide();
    column->addWidget(createStartup());
    column->addWidget(createControls());
    column->addWidget(createUpdates());
    column->addWidget(createAbout());
    column->addStretch(1);
    // Runs after the sections exist, to give them the same tight spacing. It relies on every group
    // box in the tab having a layout.
    for (QGroupBox *box : findChildren<QGroupBox *>()) {
        box->layout()->setSpacing(sectionSpacing);
        box->layout()->setContentsMargins(sectionMargins);
    }

    // The type is spelled out because the list mixes several kinds of widget.
    for (QWidget *control : std::initializer_list<QWidget *>{m_launchAtLogin, m_autoConnect, m_volumeStep, m_skipShort,
                                                              m_skipLong, m_automaticChecks, m_automaticInstall,
                                                              m_checkForUpdates})
        PointerCursor::apply(control, true);
}

QGroupBox *GeneralTab::createStartup()
{
    auto *startup = new QGroupBox(tr("Startup"), this);
    auto *startupColumn = new QVBoxLayout(startup);
    startupColumn->addWidget(m_launchAtLogin);
    startupColumn->addWidget(m_launchAtLoginError);
    startupColumn->addWidget(m_autoConnect);
    // Set before toggled is connected, so that showing the stored value does not save it again.
    m_autoConnect->setChecked(AppSettings::autoConnect(m_defaults));
    // Uses clicked, not toggled: only the user causes it, so when showLaunchAtLogin() sets the box
    // from the model, the change is not sent back to the model.
    connect(m_launchAtLogin, &QCheckBox::clicked, this, [this](bool on) { m_app.setLaunchAtLogin(on); });
    // The state and the error change separately, and either one redraws both.
    connect(&m_app, &AppModel::launchAtLoginChanged, this, &GeneralTab::showLaunchAtLogin);
    connect(&m_app, &AppModel::launchAtLoginErrorChanged, this, &GeneralTab::showLaunchAtLogin);
    connect(m_autoConnect, &QCheckBox::toggled, this,
            [this](bool on) { showSaved(m_defaults.setBoolean(AppSettings::autoConnectKey, on)); });
    showLaunchAtLogin();
    return startup;
}

QGroupBox *GeneralTab::createControls()
{
    auto *controls = new QGroupBox(tr("Controls"), this);
    auto *controlRows = new QFormLayout(controls);
    controlRows->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    controlRows->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    controlRows->setLabelAlignment(Qt::AlignLeft);
    // The stretch in front pushes the control to the right edge of its row.
    const auto trailing = [](QWidget *control) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(control);
        return row;
    };
    // The row's label is the accessible name given in stepper(), so what is seen and what a screen
    // reader says cannot drift apart.
    for (QSpinBox *box : {m_volumeStep, m_skipShort, m_skipLong})
        controlRows->addRow(box->accessibleName(), trailing(box));
    // Lets the rows use the full width, which their stretch needs to have an effect.
    controlRows->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    return controls;
}

QGroupBox *GeneralTab::createUpdates()
{
    auto *updateBox = new QGroupBox(tr("Updates"), this);
    auto *updateColumn = new QVBoxLayout(updateBox);
    updateColumn->addWidget(m_automaticChecks);
    updateColumn->addWidget(m_automaticInstall);
    auto *checkRow = new QHBoxLayout;
    m_lastChecked->setObjectName(QStringLiteral("lastChecked"));
    // The text takes the spare width and keeps the button at the right.
    checkRow->addWidget(m_lastChecked, 1);
    checkRow->addWidget(m_checkForUpdates);
    updateColumn->addLayout(checkRow);
    m_outcome->setObjectName(QStringLiteral("updateOutcome"));
    m_outcome->setOpenExternalLinks(true);
    updateColumn->addWidget(m_outcome);
    // A build without a feed cannot check, and nothing here downloads or
    // installs an update: options that cannot work are not offered.
    updateBox->setVisible(m_updates.hasFeed());
    m_automaticInstall->setVisible(false);
    // Both boxes are filled before their signals are connected, so opening the page does not write
    // to the updater.
    m_automaticChecks->setChecked(m_updates.automaticallyChecks());
    m_automaticInstall->setChecked(m_updates.automaticallyDownloads());
    // Automatic installation depends on automatic checks: the box is disabled without them but
    // keeps its tick, and the handler below keeps this up.
    m_automaticInstall->setEnabled(m_automaticChecks->isChecked());
    connect(m_automaticChecks, &QCheckBox::toggled, this, [this](bool on) {
        m_updates.setAutomaticallyChecks(on);
        m_automaticInstall->setEnabled(on);
    });
    connect(m_automaticInstall, &QCheckBox::toggled, this, [this](bool on) { m_updates.setAutomaticallyDownloads(on); });
    // The button starts from the current state, and the signal then drives it directly, for
    // example while a check makes another one impossible.
    m_checkForUpdates->setEnabled(m_updates.canCheck());
    connect(&m_updates, &AppUpdates::canCheckChanged, m_checkForUpdates, &QPushButton::setEnabled);
    connect(&m_updates, &AppUpdates::lastCheckTimeChanged, this, &GeneralTab::showLastCheck);
    connect(&m_updates, &AppUpdates::outcomeChanged, this, &GeneralTab::showOutcome);
    connect(m_checkForUpdates, &QPushButton::clicked, this, [this] {
        activateWindow();
        m_updates.checkForUpdates();
    });
    showLastCheck();
    showOutcome();
    return updateBox;
}

QGroupBox *GeneralTab::createAbout()
{
    auto *about = new QGroupBox(tr("About"), this);
    auto *aboutColumn = new QVBoxLayout(about);
    auto *identity = new QHBoxLayout;
    identity->setSpacing(identitySpacing);
    identity->addWidget(createAboutImage(about), 0, Qt::AlignVCenter);
    identity->addLayout(createAboutTexts(about));
    // Keeps the image and the texts at the left and the source button at the right.
    identity->addStretch(1);
    identity->addWidget(createSourceButton(about), 0, Qt::AlignVCenter);
    aboutColumn->addLayout(identity);
    auto *adapter = new QFormLayout;
    adapter->addRow(tr("Media adapter"), new QLabel(BuildInfo::adapterCommitText(), about));
    aboutColumn->addLayout(adapter);
    return about;
}

QLabel *GeneralTab::createAboutImage(QWidget *about)
{
    auto *image = new QLabel(about);
    const QColor text = palette().color(QPalette::WindowText);
    const std::optional<QPixmap> aboutImage = MenuBarIcon::aboutImage(aboutImageSize, text, devicePixelRatioF());
    // Without the drawn image, the application's window icon is used at the same size.
    image->setPixmap(aboutImage ? *aboutImage : QApplication::windowIcon().pixmap(aboutImageSize, aboutImageSize));
    image->setFixedHeight(aboutImageSize);
    return image;
}

QLayout *GeneralTab::createAboutTexts(QWidget *about)
{
    auto *texts = new QVBoxLayout;
    texts->setSpacing(aboutLineSpacing);
    auto *title = new QHBoxLayout;
    title->setSpacing(titleSpacing);
    auto *name = new QLabel(QStringLiteral("Quenlark"), about);
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    title->addWidget(name, 0, Qt::AlignBaseline);
    // Made without a parent; it gets one when the finished layout is added to that of the group
    // box.
    title->addWidget(FormText::caption(tr("v %1").arg(BuildInfo::versionText())), 0, Qt::AlignBaseline);
    title->addStretch(1);
    texts->addLayout(title);
    auto *credit = new QLabel(tr("Free software, GPL 3 or later. <a href=\"%1\">Made with Qt</a>").arg(QStringLiteral("https://www.qt.io/")), about);
    FormText::makeCaption(credit);
    credit->setOpenExternalLinks(true);
    PointerCursor::apply(credit, true);
    texts->addWidget(credit);
    return texts;
}

QToolButton *GeneralTab::createSourceButton(QWidget *about)
{
    auto *source = new QToolButton(about);
    source->setAutoRaise(true);
    source->setIconSize(QSize(sourceIconSize, sourceIconSize));
    source->setToolTip(tr("Source on GitHub"));
    // The button shows only an icon, so this name is what a screen reader has to go by.
    source->setAccessibleName(tr("Source on GitHub"));
    const QColor text = palette().color(QPalette::WindowText);
    const std::optional<QPixmap> mark = MenuBarIcon::gitHubMark(sourceIconSize, text, devicePixelRatioF());
    // Falls back to a code symbol of the same size and colour when the mark cannot be had.
    source->setIcon(QIcon(mark ? *mark
                               : Symbols::pixmap(QStringLiteral("chevron.left.forwardslash.chevron.right"), sourceIconSize,
                                                 text, devicePixelRatioF())));
    connect(source, &QToolButton::clicked, this, [] { QDesktopServices::openUrl(sourcePage); });
    PointerCursor::apply(source, true);
    return source;
}

// Copies the model's state into the box, whatever the user last clicked, and shows the error line
// only while there is an error.
void GeneralTab::showLaunchAtLogin()
{
    m_launchAtLogin->setChecked(m_app.launchAtLogin());
    const std::optional<QString> &error = m_app.launchAtLoginError();
    m_launchAtLoginError->setText(error.value_or(QString()));
    m_launchAtLoginError->setVisible(error.has_value());
}

// Shared by all settings written to the defaults here, so a successful write also hides the
// message left by an earlier failure.
void GeneralTab::showSaved(const Result<void> &written)
{
    m_saveError->setVisible(!written.ok());
    if (!written.ok())
        m_saveError->setText(tr("Could not save the setting: %1").arg(RemoteError::userMessage(written.error())));
}

void GeneralTab::showLastCheck()
{
    m_lastChecked->setText(tr("Last checked: %1").arg(lastCheckText(m_updates.lastCheckTime())));
}

// Redraws the outcome line from scratch: visibility, text format, colour and text all follow the
// kind, so nothing of an earlier outcome remains.
void GeneralTab::showOutcome()
{
    using Kind = UpdateCheckOutcome::Kind;
    const UpdateCheckOutcome outcome = m_updates.outcome();
    m_outcome->setVisible(outcome.kind != Kind::notChecked);
    // Only the update message contains a link of our own. The others are plain text, so a failure
    // description with angle brackets is shown literally.
    m_outcome->setTextFormat(outcome.kind == Kind::updateAvailable ? Qt::RichText : Qt::PlainText);
    switch (outcome.kind) {
    case Kind::notChecked:
        m_outcome->clear();
        break;
    case Kind::updateAvailable:
        // The version and the address come from the feed: escaped, never markup.
        FormText::setTone(m_outcome, FormText::Tone::normal);
        // The address is percent-encoded first and then escaped, so a quote in it cannot end the
        // link's attribute. Both values go in through a single arg() call: a version containing
        // "%2" is not filled in a second time.
        m_outcome->setText(tr("Quenlark %1 is available: <a href=\"%2\">download it</a>.")
                               .arg(outcome.version.toHtmlEscaped(),
                                    outcome.address.toString(QUrl::FullyEncoded).toHtmlEscaped()));
        break;
    case Kind::upToDate:
        FormText::setTone(m_outcome, FormText::Tone::secondary);
        m_outcome->setText(tr("Quenlark is up to date."));
        break;
    case Kind::failed:
        FormText::setTone(m_outcome, FormText::Tone::red);
        // The updater's own description, shown unchanged.
        m_outcome->setText(outcome.description);
        break;
    }
}

} // namespace quenlark
