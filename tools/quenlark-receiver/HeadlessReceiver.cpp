#include "HeadlessReceiver.h"

#include "Quenlark/ReceiverModel.h"
#include "receiver/RemoteServer.h"
#include "receiver/RepeatedLineLog.h"

#include <QCoreApplication>

#include <cstdio>

namespace quenlark {

namespace {

using namespace std::chrono_literals;

// How soon after its minute a repeated line's count is written.
constexpr auto repeatCountDelay = 5s;

void writeLine(const QString &line)
{
    std::fprintf(stderr, "quenlark-receiver: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Warnings and errors, where a line that repeats is counted; events are
// written as they come, as each one is news.
RepeatedLineLog &standardError()
{
    static RepeatedLineLog log(writeLine);
    return log;
}

QtMessageHandler qtHandler = nullptr;

void logQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        standardError().flushAll();
        return qtHandler(type, context, message);
    }
    standardError().write(message);
}

} // namespace

HeadlessReceiver::HeadlessReceiver(std::unique_ptr<KeyStoring> keyStore, ReceiverEnvironment environment,
                                 bool showPairing, QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<ReceiverModel>(std::move(keyStore), std::move(environment)))
    , m_showPairing(showPairing)
{
    // Running out of descriptors fails the same way on every accept and
    // command, from the server's thread as well as this one.
    qtHandler = qInstallMessageHandler(logQtMessage);
    m_repeatCounts.setInterval(repeatCountDelay);
    connect(&m_repeatCounts, &QTimer::timeout, this, [] { standardError().flush(); });
    m_repeatCounts.start();
    connect(m_model.get(), &ReceiverModel::statusChanged, this, &HeadlessReceiver::statusChanged);
    connect(m_model.get(), &ReceiverModel::adapterWorksChanged, this, [this] {
        if (const std::optional<bool> works = m_model->adapterWorks())
            log(*works ? tr("Media control self-test passed.") : modelText(ReceiverModel::selfTestFailedText));
    });
    connect(m_model.get(), &ReceiverModel::serverChanged, this, [this] {
        RemoteServer *server = m_model->server();
        if (!server)
            return;
        connect(server, &RemoteServer::controllersChanged, this, [this](int count) {
            if (count > m_controllers)
                log(tr("A controller connected (%1 connected).").arg(count));
            else
                log(tr("A controller has gone (%1 connected).").arg(count));
            m_controllers = count;
        });
        connect(server, &RemoteServer::watchingUnavailable, this, [](const QString &reason) {
            log(tr("Polling only: %1").arg(reason));
        });
        connect(server, &RemoteServer::watchingAvailable, this, [](const QString &what) { log(what); });
    });
    connect(m_model.get(), &ReceiverModel::keychainWarningChanged, this, [this] {
        if (const std::optional<QString> &warning = m_model->keychainWarning())
            log(*warning);
    });
}

HeadlessReceiver::~HeadlessReceiver()
{
    m_model.reset();
    qInstallMessageHandler(qtHandler);
    standardError().flushAll();
}

void HeadlessReceiver::log(const QString &line)
{
    writeLine(line);
}

QString HeadlessReceiver::modelText(const QString &text)
{
    return QCoreApplication::translate("quenlark::ReceiverModel", qUtf8Printable(text));
}

void HeadlessReceiver::start()
{
    m_model->start();
}

void HeadlessReceiver::stop()
{
    if (m_finished)
        return;
    standardError().flushAll();
    log(tr("Stopping."));
    m_model->stop();
    m_finished = true;
    emit finished(success);
}

void HeadlessReceiver::statusChanged()
{
    const ReceiverModel::Status &status = m_model->status();
    if (status.as<ReceiverModel::Status::Starting>()) {
        log(tr("Starting."));
    } else if (const auto *listening = status.as<ReceiverModel::Status::Listening>()) {
        // Not translated: scripts read the port from this line.
        log(QStringLiteral("Listening on port %1 as \"%2\".").arg(listening->port).arg(listening->name));
        // Again when the advertiser settles on another name: pairing goes by the name.
        if (m_showPairing && m_pairingShownFor != listening->name && m_model->key()) {
            m_pairingShownFor = listening->name;
            // Standard output, not the log: this is the one place the key is shown, and only on request.
            std::printf("%s\n    quenlarkctl pair '%s' %s\n", qUtf8Printable(tr("To pair from another computer:")),
                        QString(listening->name).replace(QLatin1Char('\''), QLatin1String("'\\''")).toUtf8().constData(),
                        m_model->key()->displayString().toUtf8().constData());
            std::fflush(stdout);
        }
    } else if (const auto *failure = status.as<ReceiverModel::Status::Failed>()) {
        log(failure->message);
        if (m_finished)
            return;
        m_finished = true;
        Status exitStatus = failed;
        if (failure->message == modelText(ReceiverModel::adapterMissingText))
            exitStatus = adapterMissing;
        else if (failure->message.startsWith(modelText(ReceiverModel::listenFailedText)))
            exitStatus = listenFailed;
        else if (failure->message == modelText(ReceiverModel::keyGenerationFailedText))
            exitStatus = noKey;
        m_model->stop();
        emit finished(exitStatus);
    }
}

} // namespace quenlark
