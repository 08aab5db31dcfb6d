/*
 * Stacks the views for controlling a receiver and decides, from the model's state, which of them
 * show. A refresh picks one of three faces: pairing form, playing item with controls, or status;
 * the error line is handled apart from that choice. The model's signals take two paths: those that
 * can change the face run the whole refresh, while those that bring pictures and app names only
 * rebuild the inputs of the playing view.
 */
#include "Quenlark/ui/ControllerSection.h"

#include "Quenlark/ControllerModel.h"
#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/NowPlayingView.h"
#include "Quenlark/ui/PairingForm.h"
#include "Quenlark/ui/StatusView.h"
#include "Quenlark/ui/TransportView.h"
#include "Quenlark/ui/VolumeView.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace quenlark {

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The section and its seek callback hold the model by reference, so the model must outlive the
// section.
ControllerSection::ControllerSection(ControllerModel &model, UserDefaults &defaults,
                                     std::chrono::milliseconds refreshInterval, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_pairing(new PairingForm(model, this))
    , m_nowPlaying(new NowPlayingView([&model](double to) { model.send(RemoteCommand::seek(to)); },
                                      refreshInterval, this))
    , m_controlsDivider(divider(this))
    , m_transport(new TransportView(model, defaults, this))
    , m_volume(new VolumeView(model, std::chrono::milliseconds(80), std::chrono::steady_clock::now, this))
    , m_status(new StatusView(model, this))
    , m_error(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(divider(this));
    layout->addWidget(m_pairing);
    layout->addWidget(m_nowPlaying);
    layout->addWidget(m_controlsDivider);
    layout->addWidget(m_transport);
    layout->addWidget(m_volume);
    layout->addWidget(m_status);
    m_error->setObjectName(QStringLiteral("error"));
    Appearance::style(m_error, Appearance::TextSize::caption, Appearance::red());
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignLeft);
    layout->addWidget(m_error);

    // The list needs one common type, so these must all be signals of the same signature.
    for (auto signal : {&ControllerModel::receiversChanged, &ControllerModel::selectedChanged,
                        &ControllerModel::connectionChanged, &ControllerModel::searchGraceOverChanged,
                        &ControllerModel::stateChanged, &ControllerModel::lastErrorChanged,
                        &ControllerModel::needsPairingChanged}) {
        connect(&model, signal, this, &ControllerSection::refresh);
    }
    // Also runs while the playing view is hidden; it then just stores newer inputs.
    for (auto signal : {&ControllerModel::artworkImagesChanged, &ControllerModel::appIconsChanged,
                        &ControllerModel::appNamesChanged}) {
        connect(&model, signal, this, &ControllerSection::refreshNowPlaying);
    }
    refresh();
}

void ControllerSection::refresh()
{
    // Pairing wins over a connection, but needs a selected receiver; without one, the status or
    // the controls show instead.
    const bool pairing = m_model.needsPairing() && m_model.selected();
    const bool connected = !pairing && m_model.connection() == LinkState::connected;
    // The typed key lives only as long as the form shows.
    if (pairing && !m_pairingShown)
        m_pairing->reset();
    // Updated after the comparison above, so the form is reset once as it opens and a refresh for
    // another reason keeps what is being typed.
    m_pairingShown = pairing;
    m_pairing->setVisible(pairing);
    m_pairing->refresh();

    const auto &state = m_model.state();
    m_nowPlaying->setVisible(connected);
    m_controlsDivider->setVisible(connected);
    m_transport->setVisible(connected);
    // Until a first state arrives the volume is shown; a state that says it is unavailable hides
    // it.
    m_volume->setVisible(connected && (!state || state->volumeAvailable));
    // Hidden controls are left as they are and catch up here when the connection is back.
    if (connected) {
        refreshNowPlaying();
        m_transport->refresh();
        m_volume->refresh();
    }
    m_status->setVisible(!pairing && !connected);
    m_status->refresh();

    m_error->setVisible(m_model.lastError().has_value());
    m_error->setText(m_model.lastError().value_or(QString()));
}

void ControllerSection::refreshNowPlaying()
{
    // Starts from empty inputs, so whatever the state no longer holds disappears from the view.
    const auto &state = m_model.state();
    NowPlayingView::Inputs inputs;
    if (state) {
        inputs.info = state->nowPlaying;
        inputs.fallbackControl = state->fallbackControl;
        // An app without a known name is shown by its identifier.
        if (state->ignoredApp)
            inputs.ignoredAppName = m_model.appNames().value(*state->ignoredApp, *state->ignoredApp);
    }
    if (inputs.info) {
        // Looked up only when present, so a picture still missing leaves the input unset instead
        // of storing an empty one.
        if (inputs.info->artworkID && m_model.artworkImages().contains(*inputs.info->artworkID))
            inputs.artwork = m_model.artworkImages().value(*inputs.info->artworkID);
        const QString &bundle = inputs.info->bundleIdentifier;
        if (m_model.appIcons().contains(bundle))
            inputs.appIcon = m_model.appIcons().value(bundle);
        if (m_model.appNames().contains(bundle))
            inputs.appName = m_model.appNames().value(bundle);
    }
    m_nowPlaying->setInputs(std::move(inputs));
}

} // namespace quenlark
