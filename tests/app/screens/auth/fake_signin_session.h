/*
 * Implements SigninSession in memory for the screen tests. signin() stores its arguments,
 * publishes loading and waits at a gate until the test calls finish(). reload() counts itself and
 * publishes loading, so the value that follows must come from the test.
 */
#pragma once
// A session whose sign-in is recorded and whose outcome the test publishes.

#include "app/auth/signin_session.h"
#include "kit/async/callback_list.h"
#include "kit/router/completion.h"

#include <QList>

namespace vl::test {

struct SigninCall {
    QString email;
    QString password;
    bool rememberMe = false;
    std::optional<QString> tenant;
    EvictConfirmCallback onEvictConfirm;
};

class FakeSigninSession : public SigninSession {
public:
    Value current = Value::data(AuthState::signedOutState());
    QList<SigninCall> calls;
    int reloads = 0;
    QString baseUrl;
    // Must be set before tenantInfo() is called, as calling an empty std::function throws.
    std::function<QCoro::Task<TenantInfoDto>(QString)> lookup;

    void publish(Value value) {
        // Stored before the listeners run, so one that asks value() gets the new outcome.
        current = std::move(value);
        listeners_.notify(current);
    }
    // Ends the running sign-in (its call completes) after the outcome was published.
    void finish(Value outcome) {
        publish(std::move(outcome));
        kit::router::Completion gate = gate_;
        // A fresh gate is in place before the old one opens, so a sign-in started by the resumed
        // caller waits anew.
        gate_ = {};
        gate.complete();
    }

    Value value() const override { return current; }
    kit::Subscription listen(std::function<void(const Value&)> callback) override {
        return listeners_.add(std::move(callback));
    }
    QCoro::Task<void> signin(QString email, QString password, EvictConfirmCallback onEvictConfirm, bool rememberMe,
                             std::optional<QString> tenantCompanyId) override {
        calls.append({email, password, rememberMe, tenantCompanyId, onEvictConfirm});
        publish(Value::loading());
        // finish() replaces the member, so the coroutine waits on its own copy.
        kit::router::Completion gate = gate_;
        co_await gate;
    }
    void reload() override {
        ++reloads;
        publish(Value::loading());
    }
    QCoro::Task<TenantInfoDto> tenantInfo(QString companyId) override { return lookup(companyId); }
    QString apiBaseUrl() const override { return baseUrl; }

private:
    kit::CallbackList<const Value&> listeners_;
    kit::router::Completion gate_;
};

} // namespace vl::test
