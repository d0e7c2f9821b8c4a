#include "publishing/MqttPublisher.h"

#include "base/FormatDateTime.h"
#include "publishing/MqttLink.h"
#include "publishing/MqttPayload.h"

namespace {

// Messages handed to the link and not yet acknowledged. Enough to keep a local broker busy at
// thousands of packets a second, since every acknowledgement lets the next ones go; the rest
// wait in the queue, where the oldest can still be let go when it is full. Kept small because
// the library walks everything it holds at every acknowledgement: with a thousand there, that
// walk was most of the publishing's CPU.
constexpr qsizetype kWindow = 100;

const QString kOnline = QStringLiteral("online");
const QString kOffline = QStringLiteral("offline");

}  // namespace

MqttPublisher::MqttPublisher(const SettingsModel& settings, QString iniPath,
                             DebugWindowSink& debugWindow, const Clock& clock, QLocale locale,
                             QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_iniPath(std::move(iniPath)),
      m_debugWindow(debugWindow),
      m_clock(clock),
      m_locale(std::move(locale)) {}

MqttPublisher::~MqttPublisher() {
    CloseLink();
}

void MqttPublisher::Start() {
    if (m_link) {
        return;
    }
    if (!m_settings.MqttEnabled) {
        m_queue.clear();
        m_droppedInEpisode = 0;
        SetStateText(QStringLiteral("MQTT off"));
        return;
    }
    m_endpoint = MqttEndpoint::From(m_settings, m_iniPath);
    m_packetTopic = m_endpoint.topic + QStringLiteral("/packet");
    QString problem = m_endpoint.Unusable();
    if (problem.isEmpty() && !m_endpoint.passwordProblem.isEmpty()) {
        problem = m_endpoint.passwordProblem;
    }
    if (!problem.isEmpty()) {
        NotStarted(problem);
        return;
    }
    m_link = std::make_unique<MqttLink>(m_endpoint, m_options, StatusMessage(kOffline));
    m_link->OnConnected = [this] { LinkConnected(); };
    m_link->OnEnded = [this](const QString& reason, bool refused) { LinkEnded(reason, refused); };
    m_link->OnAcknowledged = [this](const std::vector<int>& mids) { Acknowledged(mids); };
    QString why;
    if (!m_link->Open(why)) {
        m_link.reset();
        NotStarted(why);
        return;
    }
    m_saidDisconnected = false;
    m_saidRefused = false;
    SetStateText(QStringLiteral("MQTT connecting to ") + m_endpoint.Address());
}

void MqttPublisher::Stop() {
    if (CloseLink()) {
        SetStateText(QStringLiteral("MQTT off"));
    }
}

void MqttPublisher::Restart() {
    Stop();
    Start();
}

bool MqttPublisher::CloseLink() {
    if (!m_link) {
        return false;
    }
    m_link->Close(StatusMessage(kOffline));
    m_link.reset();
    ForgetHanded();
    return true;
}

bool MqttPublisher::IsConnected() const {
    return m_link && m_link->IsConnected();
}

// --- What the core hands over -----------------------------------------------------------------

void MqttPublisher::PublishPacket(const QByteArray& packet, const QString& port) {
    ++m_seq;  // every packet counts, so seq stays the packet's number however MQTT was set
    if (!m_link) {
        return;
    }
    Enqueue(m_endpoint.raw ? packet : MqttPayload::Packet(Now(), port, m_seq, packet));
}

void MqttPublisher::PublishState(LoggerState state, const QString& port) {
    if (m_state == state) {
        return;
    }
    m_state = state;
    m_stateSince = Now();
    m_statePort = port;
    PublishCurrentState();
}

// One text per millisecond: a fast device's packets share it.
QString MqttPublisher::Now() {
    const int64_t now = m_clock.MSecsSinceEpoch();
    if (now != m_nowMSecs || m_now.isEmpty()) {
        m_nowMSecs = now;
        m_now = MqttPayload::Time(QDateTime::fromMSecsSinceEpoch(now));
    }
    return m_now;
}

// --- The queue --------------------------------------------------------------------------------

void MqttPublisher::Enqueue(QByteArray payload) {
    if (qsizetype(m_queue.size()) >= qsizetype(m_endpoint.queueLimit) && !DropOldest()) {
        return;  // everything queued is with the link: the new one is the one to go
    }
    m_queue.push_back({std::move(payload), 0});
    HandOver();
}

// The oldest message the link does not hold goes. False when the link holds all of them; the
// newest is then dropped instead, and counted the same.
bool MqttPublisher::DropOldest() {
    const bool dropped = m_handed < qsizetype(m_queue.size());
    if (dropped) {
        m_queue.erase(m_queue.begin() + m_handed);
    }
    ++m_droppedSinceState;
    if (++m_droppedInEpisode == 1) {
        Tell(MqttEvent::Dropped,
             QStringLiteral("%1 messages waiting for the broker; the oldest are dropped until it "
                            "takes them")
                 .arg(m_endpoint.queueLimit),
             QStringLiteral("MQTT queue full (%1 messages): dropping the oldest")
                 .arg(m_endpoint.queueLimit));
    }
    return dropped;
}

void MqttPublisher::HandOver() {
    while (m_link && m_link->IsConnected() && m_handed < qsizetype(m_queue.size()) &&
           m_handed < kWindow) {
        Outgoing& next = m_queue[size_t(m_handed)];
        next.mid = m_link->Publish({m_packetTopic, next.payload, m_endpoint.qos, false});
        if (next.mid == 0) {
            return;
        }
        ++m_handed;
    }
}

void MqttPublisher::Acknowledged(const std::vector<int>& mids) {
    for (const int mid : mids) {
        // The broker answers in order, so the oldest is almost always the one.
        for (qsizetype i = 0; i < m_handed; ++i) {
            if (m_queue[size_t(i)].mid == mid) {
                m_queue.erase(m_queue.begin() + i);
                --m_handed;
                break;
            }
        }
    }
    if (m_queue.empty() && m_droppedInEpisode != 0) {
        EndDropEpisode();
    }
    HandOver();
}

// The backlog is gone: the count is said, and goes to the state's subscribers too.
void MqttPublisher::EndDropEpisode() {
    m_debugWindow.AddNotice(
        Stamp(),
        QStringLiteral("MQTT queue emptied; %1 messages were dropped while it was full.")
            .arg(m_droppedInEpisode),
        LogPriority::Notice);
    m_droppedInEpisode = 0;
    PublishCurrentState();
}

// What the link held is the library's no more: handed over again, in order, at the next connect.
void MqttPublisher::ForgetHanded() {
    for (qsizetype i = 0; i < m_handed; ++i) {
        m_queue[size_t(i)].mid = 0;
    }
    m_handed = 0;
}

// --- The link ---------------------------------------------------------------------------------

void MqttPublisher::LinkConnected() {
    m_saidDisconnected = false;
    m_saidRefused = false;
    const QString address = m_endpoint.Address();
    Tell(MqttEvent::Connected, address, QStringLiteral("MQTT connected to ") + address);
    SetStateText(QStringLiteral("MQTT connected to ") + address);
    m_link->Publish(StatusMessage(kOnline));
    PublishCurrentState();
    HandOver();
}

// Said once per kind until the link is up again: a broker that stays away is tried again and
// again, and a lost link is then refused for a while before it comes back.
void MqttPublisher::LinkEnded(const QString& reason, bool refused) {
    ForgetHanded();
    const QString what = refused ? QStringLiteral("refused") : QStringLiteral("disconnected");
    const QString detail =
        m_endpoint.Address() + QStringLiteral(": ") + reason + QStringLiteral("; trying again");
    SetStateText(QStringLiteral("MQTT %1: %2").arg(what, reason));
    bool& said = refused ? m_saidRefused : m_saidDisconnected;
    if (said) {
        return;
    }
    said = true;
    Tell(refused ? MqttEvent::Refused : MqttEvent::Disconnected, detail,
         QStringLiteral("MQTT %1: %2").arg(what, detail));
}

void MqttPublisher::NotStarted(const QString& why) {
    const QString detail = QStringLiteral("not started: ") + why;
    SetStateText(QStringLiteral("MQTT ") + detail);
    Tell(MqttEvent::Refused, detail, QStringLiteral("MQTT ") + detail);
}

void MqttPublisher::PublishCurrentState() {
    if (!m_state || !IsConnected()) {
        return;
    }
    const QByteArray payload =
        MqttPayload::State(*m_state, m_stateSince, m_statePort, m_droppedSinceState);
    if (m_link->Publish(
            {m_endpoint.topic + QStringLiteral("/state"), payload, m_endpoint.qos, true}) != 0) {
        m_droppedSinceState = 0;
    }
}

MqttLink::Message MqttPublisher::StatusMessage(const QString& text) const {
    return {m_endpoint.topic + QStringLiteral("/status"), text.toUtf8(), m_endpoint.qos, true};
}

// --- What is said -----------------------------------------------------------------------------

QString MqttPublisher::Stamp() const {
    return FormatDateTime(u"HH:mm:ss", m_clock.LocalNow(), m_locale) + QStringLiteral("- ");
}

// The debug window's line is written whatever the debug box says, like the email's failures;
// the event is for a front end without one.
void MqttPublisher::Tell(MqttEvent what, const QString& detail, const QString& line) {
    m_debugWindow.AddLine(Stamp() + line, false);
    emit event(what, detail);
}

void MqttPublisher::SetStateText(const QString& text) {
    if (text == m_stateText) {
        return;
    }
    m_stateText = text;
    emit stateChanged(m_stateText);
}
