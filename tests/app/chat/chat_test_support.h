/*
 * Replaces the live connection with two flags and a call log, without any network. After connect()
 * there is a socket but isConnected() stays false until a test passes RealtimeConnected to send(),
 * which updates the flag before it hands the event on. take() empties the log, so the next check
 * sees just the newer calls.
 */
#pragma once
// A messenger connection that records what it is asked and sends the events a test chooses.

#include "app/chat/messenger_realtime.h"

#include <QStringList>

namespace vl::test {

class FakeRealtime final : public MessengerRealtime {
public:
    void connect(const QString& accessToken) override {
        calls << QStringLiteral("connect ") + accessToken;
        socket_ = true;
        connected_ = false;
    }
    void disconnect() override {
        // Logged only while a socket exists, so a repeated disconnect() adds no second entry.
        if (socket_)
            calls << QStringLiteral("disconnect");
        socket_ = false;
        connected_ = false;
    }
    bool isConnected() const override { return connected_; }
    bool hasSocket() const override { return socket_; }
    QCoro::Task<MessageDto> sendText(QString, QString, std::optional<QString>, QString) override {
        // Refuses every text, even when connected, and throws at the call itself, before any task
        // exists.
        throw SendAckException(QStringLiteral("NOT_CONNECTED"));
    }
    void markRead(const QString&, const QString&) override {}
    void typingStart(const QString&) override {}
    void typingStop(const QString&) override {}

    void send(const RealtimeEvent& event) {
        if (std::holds_alternative<RealtimeConnected>(event))
            connected_ = true;
        if (std::holds_alternative<RealtimeDisconnected>(event))
            connected_ = false;
        add(event);
    }
    // The calls so far, emptied.
    QStringList take() { return std::exchange(calls, {}); }

    QStringList calls;

private:
    bool socket_ = false;
    bool connected_ = false;
};

} // namespace vl::test
