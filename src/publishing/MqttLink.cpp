#include "publishing/MqttLink.h"

#include <mosquitto.h>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#include "publishing/MqttSystemRoots.h"
#endif

namespace {

// The library's one-time set-up; never undone, since a link's thread may outlive every object.
void InitLibraryOnce() {
    static const int kInit = mosquitto_lib_init();
    Q_UNUSED(kInit);
}

// How long one round of the loop waits for the socket; a stop is seen within it. A message
// handed over wakes the loop at once.
constexpr int kLoopTimeoutMs = 100;
// How long, and how many, acknowledgements may gather on the thread before they go to the
// owner: a steady stream of them then costs the owner one wake-up per batch instead of one per
// message, and an owner that hands over a bounded number at a time is never held up for long.
constexpr auto kAckGathering = std::chrono::milliseconds(20);
constexpr size_t kAckBatch = 32;
constexpr int kFirstRetrySeconds = 1;
constexpr int kLastRetrySeconds = 30;
// At a close, how long the thread may take to write what is queued and the disconnect; and how
// long the link's owner waits for it.
constexpr auto kDisconnectTime = std::chrono::seconds(2);
constexpr auto kCloseWait = std::chrono::milliseconds(2500);

QByteArray Utf8(const QString& text) {
    return text.toUtf8();
}

}  // namespace

// What the link's object and its thread share. The thread holds it as long as it runs, so the
// object may go first: it then only stops hearing.
struct MqttLink::Shared {
    enum class Kind { Connected, Ended, Acknowledged };
    struct Event {
        Kind kind;
        QString reason;  // Ended: why; empty after a clean close
        bool refused = false;
        std::vector<int> mids;
        int generation = 0;  // Connected: the attempt's number
    };

    MqttEndpoint endpoint;
    MqttOptions options;
    std::optional<Message> will;

    // The client of the current attempt: set and cleared by the thread, published to by the
    // owner, both under clientMutex, so that nothing is published to a client being destroyed.
    // The library's callbacks never take it.
    std::mutex clientMutex;
    mosquitto* mosq = nullptr;

    std::mutex mutex;  // guards everything below but the atomics
    std::condition_variable wake;
    bool stop = false;
    bool finished = false;
    MqttLink* receiver = nullptr;
    bool posted = false;
    std::vector<Event> events;
    QString lastError;  // the library's last error report during this attempt

    // The number of the attempt that is connected, 0 while none is.
    std::atomic<int> live{0};
    // The thread's and its callbacks' own.
    int attempt = 0;
    bool refused = false;
    bool wasUp = false;

    // The thread's own: what its callbacks heard since the last Flush, handed to the owner in
    // one go, so that a burst of acknowledgements costs the owner one event and the mutex once.
    std::vector<Event> heard;
    std::chrono::steady_clock::time_point lastFlush;

    // Acknowledgements that follow one another become one event.
    static void Append(std::vector<Event>& list, Event event) {
        if (event.kind == Kind::Acknowledged && !list.empty() &&
            list.back().kind == Kind::Acknowledged) {
            list.back().mids.insert(list.back().mids.end(), event.mids.begin(), event.mids.end());
        } else {
            list.push_back(std::move(event));
        }
    }

    // From the thread: kept until the next Flush.
    void Queue(Event event) { Append(heard, std::move(event)); }

    // From the thread: what was heard goes to the owner, in order.
    void Flush() {
        if (heard.empty()) {
            return;
        }
        std::lock_guard lock(mutex);
        for (Event& event : heard) {
            Append(events, std::move(event));
        }
        heard.clear();
        if (receiver != nullptr && !posted) {
            posted = true;
            QMetaObject::invokeMethod(receiver, &MqttLink::Drain, Qt::QueuedConnection);
        }
    }

    // From the thread, once per round of the loop: a connect or an end goes at once,
    // acknowledgements once they have gathered for a while.
    void FlushWhenDue() {
        const auto now = std::chrono::steady_clock::now();
        const bool fewAcks = heard.size() == 1 && heard.front().kind == Kind::Acknowledged &&
                             heard.front().mids.size() < kAckBatch;
        if (heard.empty() || (fewAcks && now - lastFlush < kAckGathering)) {
            return;
        }
        lastFlush = now;
        Flush();
    }

    // From the thread, outside the loop: what was heard before, then this.
    void Post(Event event) {
        Queue(std::move(event));
        Flush();
    }

    bool StopRequested() {
        std::lock_guard lock(mutex);
        return stop;
    }

    // True when a stop came before the time was up.
    bool WaitForStop(std::chrono::seconds time) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, time, [this] { return stop; });
    }
};

namespace {

using Shared = MqttLink::Shared;

void OnConnect(mosquitto*, void* obj, int rc) {
    auto* shared = static_cast<Shared*>(obj);
    if (rc != 0) {
        shared->refused = true;
        shared->Queue({Shared::Kind::Ended,
                       QString::fromUtf8(mosquitto_connack_string(rc)).remove(u'.') +
                           QStringLiteral(" (the broker's answer to the connect)"),
                       true,
                       {}});
        return;
    }
    shared->wasUp = true;
    shared->live = shared->attempt;
    shared->Queue({Shared::Kind::Connected, {}, false, {}, shared->attempt});
}

void OnPublish(mosquitto*, void* obj, int mid) {
    static_cast<Shared*>(obj)->Queue({Shared::Kind::Acknowledged, {}, false, {mid}});
}

// The library says why TLS failed only here (OpenSSL's error text), not in its return codes.
void OnLog(mosquitto*, void* obj, int level, const char* text) {
    if ((level & MOSQ_LOG_ERR) == 0) {
        return;
    }
    auto* shared = static_cast<Shared*>(obj);
    std::lock_guard lock(shared->mutex);
    shared->lastError = QString::fromUtf8(text);
}

QString LastError(Shared& shared) {
    std::lock_guard lock(shared.mutex);
    return shared.lastError;
}

// Why an attempt ended, from the library's return code.
QString Reason(Shared& shared, int rc, int error) {
    const QString logged = LastError(shared);
    if (rc == MOSQ_ERR_TLS || (!logged.isEmpty() && logged.contains(u"SSL"))) {
        return logged.isEmpty() ? QStringLiteral("TLS failed") : QStringLiteral("TLS: ") + logged;
    }
    if (rc == MOSQ_ERR_ERRNO) {
        return qt_error_string(error);
    }
    if (rc == MOSQ_ERR_KEEPALIVE) {
        return QStringLiteral("no answer from the broker within the keep-alive time");
    }
    if (rc == MOSQ_ERR_EAI) {
        return QStringLiteral("the broker's name cannot be resolved");
    }
    QString text = QString::fromUtf8(mosquitto_strerror(rc));
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    return text;
}

bool IsTlsFailure(const QString& reason) {
    return reason.startsWith(QStringLiteral("TLS"));
}

// A fresh client for every attempt, so that nothing of a lost connection is resent behind our
// back: what the broker did not acknowledge is handed over again, in order, by the owner.
mosquitto* MakeClient(Shared& shared, QString& why) {
    const MqttEndpoint& endpoint = shared.endpoint;
    mosquitto* mosq = mosquitto_new(Utf8(endpoint.clientId).constData(), true, &shared);
    if (mosq == nullptr) {
        why = qt_error_string(errno);
        return nullptr;
    }
    mosquitto_threaded_set(mosq, true);
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The owner bounds what it hands over; the library keeps no queue of its own.
    mosquitto_max_inflight_messages_set(mosq, 0);
    mosquitto_connect_callback_set(mosq, OnConnect);
    mosquitto_publish_callback_set(mosq, OnPublish);
    mosquitto_log_callback_set(mosq, OnLog);
    int rc = MOSQ_ERR_SUCCESS;
    if (!endpoint.username.isEmpty()) {
        rc = mosquitto_username_pw_set(
            mosq, Utf8(endpoint.username).constData(),
            endpoint.password.isEmpty() ? nullptr : Utf8(endpoint.password).constData());
    }
    if (rc == MOSQ_ERR_SUCCESS && shared.will) {
        const QByteArray topic = Utf8(shared.will->topic);
        rc = mosquitto_will_set(mosq, topic.constData(), int(shared.will->payload.size()),
                                shared.will->payload.constData(), shared.will->qos,
                                shared.will->retain);
    }
    if (rc == MOSQ_ERR_SUCCESS && endpoint.tls) {
        // The broker's certificate is checked against the roots and its name against the host
        // connected to; nothing older than TLS 1.2.
        if (shared.options.caFile.isEmpty()) {
#ifdef Q_OS_WIN
            rc = UseSystemRoots(mosq, Utf8(endpoint.host));
#else
            rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
#endif
        } else {
            rc = mosquitto_tls_set(mosq, Utf8(shared.options.caFile).constData(), nullptr, nullptr,
                                   nullptr, nullptr);
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_tls_opts_set(mosq, 1, "tlsv1.2", nullptr);
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_tls_insecure_set(mosq, false);
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        why = QString::fromUtf8(mosquitto_strerror(rc));
        mosquitto_destroy(mosq);
        return nullptr;
    }
    return mosq;
}

void SetClient(Shared& shared, mosquitto* mosq) {
    {
        std::lock_guard lock(shared.clientMutex);
        shared.mosq = mosq;
    }
    std::lock_guard lock(shared.mutex);
    shared.lastError.clear();
}

// Written while the stop is being made: what is queued, then the disconnect.
void Disconnect(Shared& shared, mosquitto* mosq) {
    if (shared.live == 0) {
        return;
    }
    mosquitto_disconnect(mosq);
    const auto until = std::chrono::steady_clock::now() + kDisconnectTime;
    while (mosquitto_loop(mosq, kLoopTimeoutMs, 1) == MOSQ_ERR_SUCCESS &&
           std::chrono::steady_clock::now() < until) {
        shared.Flush();
    }
    shared.Flush();
}

// One attempt: connect, then run the loop until the connection goes or a stop comes. Returns
// the library's code and errno at the end.
std::pair<int, int> RunAttempt(Shared& shared, mosquitto* mosq) {
    const MqttEndpoint& endpoint = shared.endpoint;
    int rc = mosquitto_connect_async(mosq, Utf8(endpoint.host).constData(), endpoint.port,
                                     shared.options.keepAliveSeconds);
    int error = errno;
    while (rc == MOSQ_ERR_SUCCESS && !shared.StopRequested()) {
        rc = mosquitto_loop(mosq, kLoopTimeoutMs, 1);
        error = errno;
        shared.FlushWhenDue();
    }
    shared.Flush();
    return {rc, error};
}

void Run(const std::shared_ptr<Shared>& shared) {
    int retrySeconds = kFirstRetrySeconds;
    while (!shared->StopRequested()) {
        QString why;
        mosquitto* mosq = MakeClient(*shared, why);
        if (mosq == nullptr) {
            shared->Post({Shared::Kind::Ended, why, true, {}});
            break;
        }
        shared->refused = false;
        shared->wasUp = false;
        ++shared->attempt;
        SetClient(*shared, mosq);
        const auto [rc, error] = RunAttempt(*shared, mosq);
        const bool stopping = shared->StopRequested();
        if (stopping) {
            Disconnect(*shared, mosq);
        }
        shared->live = 0;
        const QString reason = stopping ? QString() : Reason(*shared, rc, error);
        SetClient(*shared, nullptr);
        mosquitto_destroy(mosq);
        if (stopping) {
            break;
        }
        if (!shared->refused) {
            shared->Post({Shared::Kind::Ended, reason, IsTlsFailure(reason), {}});
        }
        if (shared->wasUp) {
            retrySeconds = kFirstRetrySeconds;
        }
        if (shared->WaitForStop(std::chrono::seconds(retrySeconds))) {
            break;
        }
        retrySeconds = std::min(retrySeconds * 2, kLastRetrySeconds);
    }
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->wake.notify_all();
}

}  // namespace

MqttLink::MqttLink(MqttEndpoint endpoint, MqttOptions options, std::optional<Message> will,
                   QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
    m_shared->endpoint = std::move(endpoint);
    m_shared->options = std::move(options);
    m_shared->will = std::move(will);
    m_shared->receiver = this;
}

MqttLink::~MqttLink() {
    Close();
    std::unique_lock lock(m_shared->mutex);
    m_shared->receiver = nullptr;
    // A thread held up in a name lookup or a TCP connect is left to end by itself.
    m_shared->wake.wait_for(lock, kCloseWait, [this] { return m_shared->finished; });
}

bool MqttLink::Open(QString& why) {
    InitLibraryOnce();
    // The options are tried once here, so that settings the library refuses are said at once
    // instead of at every attempt.
    mosquitto* probe = MakeClient(*m_shared, why);
    if (probe == nullptr) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->finished = true;
        return false;
    }
    mosquitto_destroy(probe);
    std::thread(Run, m_shared).detach();
    return true;
}

int MqttLink::Publish(const Message& message) {
    std::lock_guard lock(m_shared->clientMutex);
    if (m_shared->mosq == nullptr || m_generation == 0 || m_shared->live != m_generation) {
        return 0;
    }
    if (message.topic != m_topic) {
        m_topic = message.topic;
        m_topicUtf8 = Utf8(message.topic);
    }
    int mid = 0;
    const int rc = mosquitto_publish(m_shared->mosq, &mid, m_topicUtf8.constData(),
                                     int(message.payload.size()), message.payload.constData(),
                                     message.qos, message.retain);
    return rc == MOSQ_ERR_SUCCESS ? mid : 0;
}

void MqttLink::Close(std::optional<Message> last) {
    if (last) {
        last->qos = 0;  // written at once, ahead of the disconnect that follows
        Publish(*last);
    }
    std::lock_guard lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->wake.notify_all();
}

void MqttLink::Drain() {
    std::vector<Shared::Event> events;
    {
        std::lock_guard lock(m_shared->mutex);
        events.swap(m_shared->events);
        m_shared->posted = false;
    }
    const QPointer<MqttLink> alive(this);
    for (const Shared::Event& event : events) {
        if (!alive) {
            return;  // a callback let go of the link
        }
        switch (event.kind) {
            case Shared::Kind::Connected:
                m_generation = event.generation;
                if (OnConnected) {
                    OnConnected();
                }
                break;
            case Shared::Kind::Ended:
                m_generation = 0;
                if (OnEnded) {
                    OnEnded(event.reason, event.refused);
                }
                break;
            case Shared::Kind::Acknowledged:
                if (OnAcknowledged) {
                    OnAcknowledged(event.mids);
                }
                break;
        }
    }
}
