/*
 * Runs one test publish from start to finish. Start reads the endpoint from the settings, then
 * either reports why nothing can be tried through a queued Finish, or sets three link callbacks,
 * opens the link and arms the time limit. A connect publishes the message, and its acknowledgement
 * ends the test with success; a link end, a rejected publish or the timer ends it with failure.
 * Whichever comes first calls Finish, which empties m_done, so every later call returns at once.
 */
#include "publishing/MqttTestPublish.h"

#include "publishing/MqttEndpoint.h"
#include "publishing/MqttLink.h"
#include "publishing/MqttPayload.h"

MqttTestPublish::MqttTestPublish(const SettingsModel& settings, QString iniPath, const Clock& clock,
                                 QObject* parent)
    : QObject(parent), m_settings(settings), m_iniPath(std::move(iniPath)), m_clock(clock) {
    m_timeLimit.setSingleShot(true);
    // The limit is shown in seconds as a number: 15000 ms gives "15" and 2500 ms gives "2.5".
    connect(&m_timeLimit, &QTimer::timeout, this, [this] {
        Finish(false, QStringLiteral("No answer from the broker at %1 within %2 s.")
                          .arg(m_address)
                          .arg(m_timeLimitMs / 1000.0));
    });
}

MqttTestPublish::~MqttTestPublish() = default;

void MqttTestPublish::Start(std::function<void(bool published, const QString& text)> done) {
    // m_done doubles as the running flag: only Start sets it, and only Finish empties it.
    if (m_done) {
        return;
    }
    m_done = std::move(done);
    const MqttEndpoint endpoint = MqttEndpoint::From(m_settings, m_iniPath);
    m_address = endpoint.Address();
    m_target = endpoint.topic + QStringLiteral("/test");
    // Only one problem is reported: an unusable endpoint is named before a password problem.
    QString problem = endpoint.Unusable();
    if (problem.isEmpty()) {
        problem = endpoint.passwordProblem;
    }
    if (!problem.isEmpty()) {
        FinishLater(QStringLiteral("MQTT cannot be tried: %1.").arg(problem));
        return;
    }
    m_link = std::make_unique<MqttLink>(endpoint, m_options, std::nullopt);
    m_link->OnConnected = [this] {
        const QByteArray body = QStringLiteral("Test message from Tallycord at %1.")
                                    .arg(MqttPayload::Time(m_clock.LocalNow()))
                                    .toUtf8();
        m_mid = m_link->Publish({m_target, body, 1, false});
        // An id of 0 means the link took nothing; m_mid stays 0, so no acknowledgement can match
        // it afterwards.
        if (m_mid == 0) {
            Finish(false, QStringLiteral("The broker at %1 took no message.").arg(m_address));
        }
    };
    m_link->OnEnded = [this](const QString& reason, bool refused) {
        Finish(false, (refused ? QStringLiteral("The broker at %1 refused: %2.")
                               : QStringLiteral("Cannot reach the broker at %1: %2."))
                          .arg(m_address, reason));
    };
    m_link->OnAcknowledged = [this](const std::vector<int>& mids) {
        // Only the acknowledgement that carries this message's id ends the test; a batch of ids
        // may hold others.
        if (m_mid != 0 && std::find(mids.begin(), mids.end(), m_mid) != mids.end()) {
            Finish(true,
                   QStringLiteral("Test message published to %1 on %2.").arg(m_target, m_address));
        }
    };
    QString why;
    if (!m_link->Open(why)) {
        FinishLater(QStringLiteral("MQTT cannot be tried: %1.").arg(why));
        return;
    }
    // The timer is armed only after Open succeeded, so an early failure never leaves it running.
    m_timeLimit.start(m_timeLimitMs);
}

// done runs from the event loop even when nothing could be tried, as its caller expects.
void MqttTestPublish::FinishLater(const QString& text) {
    // text is captured by value because the caller's string may be gone when the queued call runs.
    QMetaObject::invokeMethod(
        this, [this, text] { Finish(false, text); }, Qt::QueuedConnection);
}

// The link goes from the event loop: this may run inside one of its callbacks.
void MqttTestPublish::Finish(bool published, const QString& text) {
    if (!m_done) {
        return;
    }
    m_timeLimit.stop();
    if (m_link) {
        // Close comes before the deferred delete, so no further callback is expected once Finish
        // has run.
        m_link->Close();
        m_link.release()->deleteLater();
    }
    m_mid = 0;
    // m_done is emptied before done runs, so a Start made from inside done begins a fresh test.
    const auto done = std::exchange(m_done, {});
    done(published, text);
}
