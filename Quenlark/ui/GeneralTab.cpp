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

const QUrl sourcePage(QStringLiteral(QUENLARK_SOURCE_URL));

QSpinBox *stepper(UserDefaults &defaults, const AppSettings::IntegerSetting &setting, const QString &suffix,
                  GeneralTab *parent)
{
    auto *box = new QSpinBox(parent);
    box->setRange(int(setting.minimum), int(setting.maximum));
    box->setSingleStep(1);
    box->setSuffix(suffix);
    box->setAlignment(Qt::AlignRight);
    // The same width for all three, so the values line up.
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("600 s")) + 40);
    box->setValue(int(AppSettings::integer(defaults, setting)));
    QObject::connect(box, &QSpinBox::valueChanged, parent, [parent, &defaults, key = setting.key](int value) {
        parent->showSaved(defaults.setInteger(key, value));
    });
    return box;
}

} // namespace

QString GeneralTab::lastCheckText(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral("never");
    return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
}

GeneralTab::GeneralTab(AppModel &app, AppUpdates &updates, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent), m_app(app), m_updates(updates), m_defaults(defaults),
      m_launchAtLogin(new QCheckBox(QStringLiteral("Launch at login"), this)),
      m_launchAtLoginError(FormText::caption(QString(), FormText::Tone::red, this)),
      m_autoConnect(new QCheckBox(QStringLiteral("Connect to the last receiver automatically"), this)),
      m_volumeStep(stepper(defaults, AppSettings::volumeStepPercent, QStringLiteral(" %"), this)),
      m_skipShort(stepper(defaults, AppSettings::skipShortSeconds, QStringLiteral(" s"), this)),
      m_skipLong(stepper(defaults, AppSettings::skipLongSeconds, QStringLiteral(" s"), this)),
      m_automaticChecks(new QCheckBox(QStringLiteral("Check for updates automatically"), this)),
      m_automaticInstall(new QCheckBox(QStringLiteral("Download and install updates automatically"), this)),
      m_lastChecked(new QLabel(this)), m_checkForUpdates(new QPushButton(QStringLiteral("Check for Updates…"), this)),
      m_saveError(FormText::caption(QString(), FormText::Tone::red, this))
{
    // Tight enough that the four sections fit the window without scrolling.
    auto *column = new QVBoxLayout(this);
    column->setSpacing(4);
    column->addWidget(m_saveError);
    m_saveError->hide();

    auto *startup = new QGroupBox(QStringLiteral("Startup"), this);
    auto *startupColumn = new QVBoxLayout(startup);
    startupColumn->addWidget(m_launchAtLogin);
    startupColumn->addWidget(m_launchAtLoginError);
    startupColumn->addWidget(m_autoConnect);
    column->addWidget(startup);
    m_autoConnect->setChecked(AppSettings::autoConnect(defaults));
    connect(m_launchAtLogin, &QCheckBox::clicked, this, [this](bool on) { m_app.setLaunchAtLogin(on); });
    connect(&app, &AppModel::launchAtLoginChanged, this, &GeneralTab::showLaunchAtLogin);
    connect(&app, &AppModel::launchAtLoginErrorChanged, this, &GeneralTab::showLaunchAtLogin);
    connect(m_autoConnect, &QCheckBox::toggled, this,
            [this](bool on) { showSaved(m_defaults.setBoolean(AppSettings::autoConnectKey, on)); });
    showLaunchAtLogin();

    auto *controls = new QGroupBox(QStringLiteral("Controls"), this);
    auto *controlRows = new QFormLayout(controls);
    controlRows->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    controlRows->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    controlRows->setLabelAlignment(Qt::AlignLeft);
    const auto trailing = [](QWidget *control) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(control);
        return row;
    };
    controlRows->addRow(QStringLiteral("Volume step for shortcuts"), trailing(m_volumeStep));
    controlRows->addRow(QStringLiteral("Short skip"), trailing(m_skipShort));
    controlRows->addRow(QStringLiteral("Long skip"), trailing(m_skipLong));
    controlRows->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    column->addWidget(controls);

    auto *updateBox = new QGroupBox(QStringLiteral("Updates"), this);
    auto *updateColumn = new QVBoxLayout(updateBox);
    updateColumn->addWidget(m_automaticChecks);
    updateColumn->addWidget(m_automaticInstall);
    auto *checkRow = new QHBoxLayout;
    checkRow->addWidget(m_lastChecked, 1);
    checkRow->addWidget(m_checkForUpdates);
    updateColumn->addLayout(checkRow);
    column->addWidget(updateBox);
    // A build without a feed cannot check, and nothing here downloads or
    // installs an update: options that cannot work are not offered.
    updateBox->setVisible(updates.hasFeed());
    m_automaticInstall->setVisible(false);
    m_automaticChecks->setChecked(updates.automaticallyChecks());
    m_automaticInstall->setChecked(updates.automaticallyDownloads());
    m_automaticInstall->setEnabled(m_automaticChecks->isChecked());
    connect(m_automaticChecks, &QCheckBox::toggled, this, [this](bool on) {
        m_updates.setAutomaticallyChecks(on);
        m_automaticInstall->setEnabled(on);
    });
    connect(m_automaticInstall, &QCheckBox::toggled, this, [this](bool on) { m_updates.setAutomaticallyDownloads(on); });
    m_checkForUpdates->setEnabled(updates.canCheck());
    connect(&updates, &AppUpdates::canCheckChanged, m_checkForUpdates, &QPushButton::setEnabled);
    connect(&updates, &AppUpdates::lastCheckTimeChanged, this, &GeneralTab::showLastCheck);
    connect(m_checkForUpdates, &QPushButton::clicked, this, [this] {
        activateWindow();
        m_updates.checkForUpdates();
    });
    showLastCheck();

    auto *about = new QGroupBox(QStringLiteral("About"), this);
    auto *aboutColumn = new QVBoxLayout(about);
    auto *identity = new QHBoxLayout;
    identity->setSpacing(12);
    auto *image = new QLabel(about);
    const QColor text = palette().color(QPalette::WindowText);
    const std::optional<QPixmap> aboutImage = MenuBarIcon::aboutImage(56, text, devicePixelRatioF());
    image->setPixmap(aboutImage ? *aboutImage : QApplication::windowIcon().pixmap(56, 56));
    image->setFixedHeight(56);
    identity->addWidget(image, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    auto *name = new QLabel(QStringLiteral("Quenlark"), about);
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    title->addWidget(name, 0, Qt::AlignBaseline);
    title->addWidget(FormText::caption(QStringLiteral("v ") + BuildInfo::versionText()), 0, Qt::AlignBaseline);
    title->addStretch(1);
    texts->addLayout(title);
    auto *credit = new QLabel(QStringLiteral("Free software, GPL 3 or later. <a href=\"%1\">Made with Qt</a>").arg(QStringLiteral("https://www.qt.io/")), about);
    FormText::makeCaption(credit);
    credit->setOpenExternalLinks(true);
    texts->addWidget(credit);
    identity->addLayout(texts);
    identity->addStretch(1);
    auto *source = new QToolButton(about);
    source->setAutoRaise(true);
    source->setIconSize(QSize(16, 16));
    source->setToolTip(QStringLiteral("Source on GitHub"));
    source->setAccessibleName(QStringLiteral("Source on GitHub"));
    const std::optional<QPixmap> mark = MenuBarIcon::gitHubMark(16, text, devicePixelRatioF());
    source->setIcon(QIcon(mark ? *mark
                               : Symbols::pixmap(QStringLiteral("chevron.left.forwardslash.chevron.right"), 16, text,
                                                 devicePixelRatioF())));
    connect(source, &QToolButton::clicked, this, [] { QDesktopServices::openUrl(sourcePage); });
    identity->addWidget(source, 0, Qt::AlignVCenter);
    aboutColumn->addLayout(identity);
    auto *adapter = new QFormLayout;
    adapter->addRow(QStringLiteral("Media adapter"), new QLabel(BuildInfo::adapterCommitText(), about));
    aboutColumn->addLayout(adapter);
    column->addWidget(about);
    column->addStretch(1);
    for (QGroupBox *box : findChildren<QGroupBox *>()) {
        box->layout()->setSpacing(4);
        box->layout()->setContentsMargins(10, 4, 10, 4);
    }

    for (QWidget *control : std::initializer_list<QWidget *>{
             m_launchAtLogin, m_autoConnect, m_volumeStep, m_skipShort, m_skipLong, m_automaticChecks,
             m_automaticInstall, m_checkForUpdates, credit, source})
        PointerCursor::apply(control, true);
}

void GeneralTab::showLaunchAtLogin()
{
    m_launchAtLogin->setChecked(m_app.launchAtLogin());
    const std::optional<QString> &error = m_app.launchAtLoginError();
    m_launchAtLoginError->setText(error.value_or(QString()));
    m_launchAtLoginError->setVisible(error.has_value());
}

void GeneralTab::showSaved(const Result<void> &written)
{
    m_saveError->setVisible(!written.ok());
    if (!written.ok())
        m_saveError->setText(QStringLiteral("Could not save the setting: ") + RemoteError::userMessage(written.error()));
}

void GeneralTab::showLastCheck()
{
    m_lastChecked->setText(QStringLiteral("Last checked: ") + lastCheckText(m_updates.lastCheckTime()));
}

} // namespace quenlark
