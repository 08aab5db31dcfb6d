/*
 * Runs one quenlarkctl request as a chain of callbacks on the event loop. start() picks the way
 * in: a --host target, an address remembered from an earlier run, or browsing; found() and
 * withKey() then lead to connectTo(). Once connected, received() hands each state to the query or
 * the command. The timers bound each wait, and the flags m_recalled, m_connected and m_away decide
 * whether a failure means browsing, trying again or giving up. The paths end in finish(), which
 * reports one exit status and ignores later calls.
 */
#include "CtlSession.h"

#include "CtlOutput.h"

#include "Quenlark/AppSettings.h"
#include "Quenlark/UserDefaults.h"
#include "link/ConnectionFailure.h"
#include "link/ReceiverBrowser.h"
#include "link/RemoteClient.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cstdio>

namespace quenlark {

namespace {

QString keyMismatchText()
{
    return CtlSession::tr("The pairing key doesn't match");
}

QString noAvahiText()
{
    return CtlSession::tr("Cannot look for receivers: the Avahi daemon is not running.");
}

void printLine(std::FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    // Flushed after each line: into a pipe, stdio would otherwise hold back the lines of a
    // following query until its buffer filled.
    std::fflush(stream);
}

// The name as it is typed in a shell.
QString shellWord(const QString &text)
{
    // Characters a shell leaves alone. The + asks for at least one, so an empty name is quoted too
    // and still counts as an argument.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._@%+=:,/-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    // A single quote cannot stand inside single quotes, so each one closes the quotes, adds an
    // escaped quote and opens them again: Den's becomes 'Den'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString notAnsweringText(const QString &name)
{
    return CtlSession::tr("%1 isn't answering").arg(name);
}

QString lostText(const QString &name)
{
    return CtlSession::tr("Connection to %1 was lost").arg(name);
}

} // namespace

CtlSession::CtlSession(Invocation invocation, std::unique_ptr<KeyStoring> keyStore, UserDefaults &defaults,
                       Timing timing, QObject *parent)
    : QObject(parent)
    , m_invocation(std::move(invocation))
    , m_keyStore(std::move(keyStore))
    , m_defaults(defaults)
    , m_timing(timing)
{
    for (QTimer *timer : {&m_discoveryTimer, &m_settleTimer, &m_answerTimer, &m_quietTimer, &m_retryTimer})
        timer->setSingleShot(true);
    // The limit ends a list with whatever has been seen so far; for the other verbs it means that
    // no receiver was found.
    connect(&m_discoveryTimer, &QTimer::timeout, this, [this] {
        if (m_invocation.verb == Invocation::Verb::list)
            return listReceivers();
        found(std::nullopt);
    });
    // A discovered receiver is looked for again by name, since it may come back at another
    // address. A --host target has only the one address and is tried there with the key
    // connectTo() kept.
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_target.discovered)
            return discover(m_target.name);
        connectTo(m_target, *m_key);
    });
    connect(&m_settleTimer, &QTimer::timeout, this, &CtlSession::discoveryRoundEnded);
    // The order of these cases matters. A remembered address that did not connect in time says
    // nothing about the receiver yet, so browsing comes first; a pairing still saves its key
    // unchecked; a follower that had a receiver before tries again; only then is it a failure.
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        if (m_recalled && !m_connected)
            return browseInstead();
        if (m_invocation.verb == Invocation::Verb::pair)
            return pairChecked(Result<void>(Error(Failure{notAnsweringText(m_target.name)})));
        if (m_away)
            return retryLater();
        finish(noAnswer, notAnsweringText(m_target.name));
    });
    connect(&m_quietTimer, &QTimer::timeout, this, [this] {
        if (m_confirmation && m_confirmation->quiet())
            finish(success);
    });
}

// Defined here because the header only declares RemoteClient, and m_client's unique_ptr needs the
// whole type to delete it.
CtlSession::~CtlSession() = default;

void CtlSession::start()
{
    switch (m_invocation.verb) {
    case Invocation::Verb::list:
        return discover(std::nullopt);
    case Invocation::Verb::pair:
        if (m_invocation.host)
            return found(Target{m_invocation.pairName, std::nullopt});
        return discover(m_invocation.pairName);
    case Invocation::Verb::command:
    case Invocation::Verb::query: {
        if (m_invocation.host)
            return found(Target{m_invocation.targetName(), std::nullopt});
        // The name given with -r comes before the receiver stored as the last one. With neither,
        // the name stays empty and discovery accepts a receiver only if it is the only one.
        std::optional<QString> name = m_invocation.receiver;
        if (!name)
            name = m_defaults.string(AppSettings::lastReceiverNameKey);
        return recallOrDiscover(name);
    }
    case Invocation::Verb::help:
    case Invocation::Verb::version:
        return finish(success);
    }
}

void CtlSession::recallOrDiscover(const std::optional<QString> &name)
{
    const std::optional<ServiceEndpoint> endpoint = name ? m_addresses.recall(*name) : std::nullopt;
    if (!endpoint)
        return discover(name);
    // Set before withKey(), because connectTo() reads m_recalled to choose the short limit.
    // m_wanted keeps the typed name for browseInstead() and for the second key lookup.
    m_recalled = true;
    m_wanted = name;
    m_target = Target{*name, DiscoveredReceiver{*name, *endpoint, {}}};
    withKey(m_target);
}

void CtlSession::browseInstead()
{
    // Cleared first, so that the connection after browsing gets the full answer limit and its
    // failure is final instead of leading back here.
    m_recalled = false;
    m_answerTimer.stop();
    m_addresses.forget(m_target.name);
    dropClient();
    discover(m_wanted);
}

// Discovery ends at the named receiver as soon as it is seen, or after the
// first round and its settling time: with the list, the only receiver, or
// nothing.
void CtlSession::discover(const std::optional<QString> &name)
{
    m_wanted = name;
    m_browser = ReceiverBrowser::events(this);
    connect(m_browser, &ReceiverBrowser::event, this, [this](const BrowserEvent &event) {
        if (event.which == BrowserEvent::Case::receivers)
            browsed(event.list);
        else if (event.which == BrowserEvent::Case::ready && !m_browsing) {
            // Stays set for the rest of the run. Later searches, made while following, go by name
            // and do without the settling time.
            m_browsing = true;
            m_settleTimer.start(m_timing.discoverySettle);
        }
    });
    // Started without waiting for the browser to be ready: if that never happens, this timer is
    // what ends the search, and m_browsing, still false, selects the message about the daemon.
    m_discoveryTimer.start(m_timing.discoveryLimit);
}

void CtlSession::browsed(const QList<DiscoveredReceiver> &receivers)
{
    // Each event carries a full list that replaces the one before, so receivers that are gone drop
    // out.
    m_receivers = receivers;
    if (!m_wanted)
        return;
    // As DNS-SD compares names: "den" finds "Den".
    for (const DiscoveredReceiver &receiver : receivers)
        if (receiver.name.compare(*m_wanted, Qt::CaseInsensitive) == 0)
            return found(Target{receiver.name, receiver});
}

// A named receiver may still turn up until the discovery limit; without a
// name, the first round decides.
void CtlSession::discoveryRoundEnded()
{
    if (m_invocation.verb == Invocation::Verb::list)
        return listReceivers();
    if (m_wanted)
        return;
    if (m_receivers.size() == 1)
        return found(Target{m_receivers.first().name, m_receivers.first()});
    found(std::nullopt);
}

void CtlSession::stopBrowsing()
{
    if (!m_browser)
        return;
    // Often called from within the browser's own signal.
    m_browser->disconnect(this);
    // m_browser becomes null at once although the object lives until the event loop deletes it;
    // found() reads the null as discovery being over.
    std::exchange(m_browser, nullptr)->deleteLater();
}

void CtlSession::found(std::optional<Target> target)
{
    // Without --host, a target counts only while a browser is running, so a second result of the
    // same search is ignored.
    if (m_finished || (m_browser == nullptr && !m_invocation.host))
        return;
    m_discoveryTimer.stop();
    m_settleTimer.stop();
    stopBrowsing();
    if (m_invocation.verb == Invocation::Verb::pair) {
        // A receiver that was seen gives its advertised spelling; otherwise the key is saved under
        // the name as typed, with no check.
        m_target = target.value_or(Target{m_invocation.pairName, std::nullopt});
        if (!target)
            return pairChecked(std::nullopt);
        return connectTo(m_target, *m_invocation.pairKey);
    }
    // Must come before the messages below: for a follower, an absent receiver is a reason to wait,
    // not to end.
    if (!target && m_away)
        return retryLater();
    if (!target) {
        if (!m_browsing)
            return finish(notVisible, noAvahiText());
        if (m_wanted)
            return finish(notVisible, tr("%1 isn't visible").arg(*m_wanted));
        if (m_receivers.isEmpty())
            return finish(notVisible, tr("No receivers found"));
        QStringList names;
        for (const DiscoveredReceiver &receiver : m_receivers)
            names << QStringLiteral("  ") + receiver.name;
        return finish(notVisible, tr("Several receivers found; choose one with -r NAME:") + u'\n' + names.join(u'\n'));
    }
    m_target = *target;
    // The key that worked before is used again, without asking the key store at each return of the
    // receiver.
    if (m_away)
        return connectTo(m_target, *m_key);
    withKey(m_target);
}

void CtlSession::withKey(const Target &target)
{
    if (m_invocation.key)
        return connectTo(target, *m_invocation.key);
    // With --host alone the target's name is the host, and keys are stored under receiver names,
    // so there is nothing to look up.
    if (m_invocation.host && !m_invocation.receiver)
        return finish(missingKey, tr("--host needs a key: give -r NAME of a paired receiver, or --key KEY."));
    // Holds its own copy of target, so the answer of the key store does not depend on a reference
    // from a call that has returned.
    const Lookup<PairingKey> use = [this, target](std::optional<PairingKey> key) {
        if (!key)
            return finish(missingKey, tr("No pairing key for %1; pair it first: quenlarkctl pair %2 KEY")
                                          .arg(target.name, shellWord(target.name)));
        connectTo(target, *key);
    };
    // A key paired while the receiver was out of sight is kept under the name
    // as it was typed then, which may differ in case from the one advertised.
    const QString typed = m_wanted.value_or(target.name);
    // The advertised name is tried first, then the typed one if it differs. For "den" typed and
    // "Den" advertised, a key stored under "den" is found at the second try; if that fails too,
    // the run ends with missingKey.
    m_keyStore->load(target.name, this, [this, typed, name = target.name, use](std::optional<PairingKey> key) {
        if (key || typed == name)
            return use(key);
        m_keyStore->load(typed, this, use);
    });
}

void CtlSession::connectTo(const Target &target, const PairingKey &key)
{
    // Kept for m_retryTimer and for found() while the receiver is away.
    m_key = key;
    m_client = target.discovered ? std::make_unique<RemoteClient>(target.discovered->endpoint, key)
                                 : std::make_unique<RemoteClient>(*m_invocation.host, m_invocation.port, key);
    connect(m_client.get(), &RemoteClient::received, this, &CtlSession::received);
    connect(m_client.get(), &RemoteClient::ended, this, &CtlSession::ended);
    // Covers the connection and the wait for the first state: 10 seconds in all by default, or 700
    // milliseconds for a remembered address, which connected() then replaces with the full limit.
    m_answerTimer.start(m_recalled ? m_timing.recalledLimit : m_timing.answerLimit);
    m_client->connect([this](Result<void> result) { connected(std::move(result)); });
}

void CtlSession::connected(Result<void> result)
{
    if (m_invocation.verb == Invocation::Verb::pair) {
        m_answerTimer.stop();
        return pairChecked(std::move(result));
    }
    // The receiver may have moved, or another may answer there now.
    if (!result && m_recalled)
        return browseInstead();
    if (!result) {
        // Tested before m_away, because another try with the same key would be refused again.
        if (ConnectionFailure::classify(result.error()) == ConnectionFailure::keyMismatch)
            return finish(keyMismatch, keyMismatchText());
        if (m_away)
            return retryLater();
        return finish(noAnswer, notAnsweringText(m_target.name) + QStringLiteral(": ") + result.error().description());
    }
    m_connected = true;
    // The short limit was meant for the connection alone, so the first state gets a full one. An
    // address found by browsing is remembered only here, once a connection has proved it.
    if (m_recalled)
        m_answerTimer.start(m_timing.answerLimit);
    else if (m_target.discovered)
        m_addresses.remember(m_target.name, m_target.discovered->endpoint);
    // The answer limit runs on until the receiver's first state.
}

// With the receiver reachable the key is kept only when it matches, so that a
// mistyped key never replaces a good one; an unreachable receiver cannot tell,
// and the key is kept for later.
void CtlSession::pairChecked(std::optional<Result<void>> check)
{
    const QString name = m_target.name;
    QString outcome;
    if (!check) {
        outcome = tr("Saved the key for %1. It isn't visible now, so the key could not be checked.").arg(name);
    } else if (check->ok()) {
        outcome = tr("Paired with %1: the key matches.").arg(name);
    } else if (ConnectionFailure::classify(check->error()) == ConnectionFailure::keyMismatch) {
        // Returns before the save below, which leaves a key already stored for this receiver as it
        // was.
        return finish(keyMismatch,
                      keyMismatchText() + QStringLiteral(": ") + tr("%1 shows another key. Nothing was saved.").arg(name));
    } else {
        outcome = tr("Saved the key for %1. It isn't answering, so the key could not be checked.").arg(name);
    }
    if (m_client)
        m_client->close();
    m_keyStore->save(*m_invocation.pairKey, name, this, [this, name, outcome](Result<void> saved) {
        if (!saved)
            return finish(failed, tr("Could not save the key: %1").arg(saved.error().description()));
        // Makes the paired receiver the default for later runs without -r. A pairing over --host
        // leaves that default alone.
        if (!m_invocation.host)
            (void)m_defaults.setString(AppSettings::lastReceiverNameKey, name);
        // The text says the key was saved, so it waits until the store has confirmed it.
        printLine(stdout, outcome);
        finish(success);
    });
}

void CtlSession::received(const RemoteMessage &message)
{
    if (m_finished)
        return;
    if (const auto *error = message.as<RemoteMessage::ErrorText>()) {
        // Only the controller that sent a command gets its error.
        if (m_invocation.verb == Invocation::Verb::command && m_confirmation)
            finish(failed, error->text);
        return;
    }
    const auto *state = message.as<RemoteState>();
    if (!state)
        return;
    // The first state is what a command is later compared with, so the command is sent only after
    // it has come.
    const bool first = !m_lastState;
    m_lastState = *state;
    m_answerTimer.stop();
    // Cleared by a state, not by the connection alone: if a returning receiver connects but stays
    // silent, the answer limit leads to another try instead of ending the run.
    m_away = false;
    if (m_invocation.verb == Invocation::Verb::query)
        return showState(*state);
    if (first)
        return sendCommand();
    confirmCommand(*state);
}

void CtlSession::sendCommand()
{
    // Made before sending, so that the state before and the time of sending are fixed when the
    // first state or error comes back.
    m_confirmation.emplace(*m_invocation.command, *m_lastState, QDateTime::currentDateTimeUtc());
    // received() stopped this timer at the first state; the command's effect gets a limit of its
    // own.
    m_answerTimer.start(m_timing.answerLimit);
    m_client->send(*m_invocation.remoteCommand(), [this](Result<void> sent) {
        if (!sent)
            finish(failed, lostText(m_target.name) + QStringLiteral(": ") + sent.error().description());
    });
}

void CtlSession::confirmCommand(const RemoteState &state)
{
    if (m_confirmation->observe(state, QDateTime::currentDateTimeUtc()))
        return finish(success);
    // Starts anew with each state that does not settle the command. If no other follows within the
    // quiet period, CommandConfirmation::quiet() decides.
    m_quietTimer.start(m_timing.quietPeriod);
}

// As playerctl: a query with nothing to show prints nothing and fails;
// following, it prints an empty line.
void CtlSession::showState(const RemoteState &state)
{
    const QString line = CtlOutput::stateLine(m_invocation, state, m_target.name, QDateTime::currentDateTimeUtc());
    if (line.isEmpty() && !m_invocation.follow)
        return finish(failed);
    // Compares the printed text, not the state: with a template of only {{title}}, a moving
    // position prints nothing new. m_lastPrinted starts without a value, so a follower's first
    // line is printed even when it is empty.
    if (m_lastPrinted != line) {
        m_lastPrinted = line;
        printLine(stdout, line);
    }
    if (!m_invocation.follow)
        finish(success);
}

void CtlSession::listReceivers()
{
    if (m_finished)
        return;
    m_settleTimer.stop();
    // Without an answer from the daemon an empty list proves nothing, so that gets its own
    // message.
    if (!m_browsing)
        return finish(notVisible, noAvahiText());
    stopBrowsing();
    m_discoveryTimer.stop();
    if (m_receivers.isEmpty())
        return finish(notVisible, tr("No receivers found"));
    for (const QString &line : CtlOutput::receiverLines(m_receivers, m_invocation.json))
        printLine(stdout, line);
    finish(success);
}

void CtlSession::ended(const std::optional<Error> &error)
{
    // Before m_connected is set, a failure is handled by connected() or the answer limit; acting
    // on it here as well would treat it twice.
    if (m_finished || !m_connected)
        return;
    if (m_invocation.follow && m_invocation.reconnect) {
        // As playerctl --follow when its player goes: an empty line, then on
        // again once the receiver is back, wherever it listens then.
        m_connected = false;
        m_away = true;
        m_lastState.reset();
        // Prints one empty line per absence: none when the last line printed was already empty.
        if (m_lastPrinted != QString()) {
            m_lastPrinted = QString();
            printLine(stdout, QString());
        }
        return retryLater();
    }
    QString message = lostText(m_target.name);
    if (error)
        message += QStringLiteral(": ") + error->description();
    finish(failed, message);
}

void CtlSession::dropClient()
{
    if (!m_client)
        return;
    // Disconnected before closing, so that closing cannot call ended() and start a second retry or
    // end the run.
    m_client->disconnect(this);
    m_client->close();
    // Perhaps inside one of the client's own signals.
    m_client.release()->deleteLater();
}

void CtlSession::retryLater()
{
    // Stopped so that the old limit cannot run out during the pause, when there is no client to
    // wait for.
    m_answerTimer.stop();
    dropClient();
    m_retryTimer.start(m_timing.retryPause);
}

void CtlSession::finish(int status, const QString &message)
{
    if (m_finished)
        return;
    // Set before the client is closed, since received() and ended() return early on it. The first
    // status reported is thus the one that counts.
    m_finished = true;
    if (!message.isEmpty())
        printLine(stderr, QStringLiteral("quenlarkctl: ") + message);
    m_answerTimer.stop();
    m_quietTimer.stop();
    m_retryTimer.stop();
    if (m_client)
        m_client->close();
    emit finished(status);
}

} // namespace quenlark
