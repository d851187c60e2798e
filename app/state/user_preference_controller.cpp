#include "app/state/user_preference_controller.h"

#include <QDebug>

namespace vl {

QCoro::Task<UserPreferences> UserPreferenceController::build() {
    const std::shared_ptr<UserPreferenceApi> api = ref().read(detail::userPreferenceApiProvider);
    auto loading = api->getAll();
    co_return co_await std::move(loading);
}

QCoro::Task<void> UserPreferenceController::setKey(QString key, QString value) {
    kit::LifeToken token = alive();
    if (!token)
        co_return;
    if (state().isLoading() && !state().hasValue()) {
        try {
            auto loaded = future();
            co_await std::move(loaded);
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("[user_preference_controller] setKey refused (not loaded): ") +
                                        QString::fromUtf8(error.what());
            co_return;
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[user_preference_controller] setKey refused (not loaded)");
            co_return;
        }
        token = alive();
        if (!token)
            co_return;
    }
    const kit::AsyncValue<UserPreferences> previous = state();
    if (!previous.hasValue() || previous.hasError()) {
        qWarning().noquote() << QStringLiteral("[user_preference_controller] setKey refused (not loaded): ") +
                                    previous.errorText();
        co_return;
    }
    UserPreferences next = previous.value();
    next.insert(key, value);
    setData(next);

    const std::shared_ptr<UserPreferenceApi> api = ref().read(detail::userPreferenceApiProvider);
    try {
        auto writing = api->setKey(key, value);
        co_await std::move(writing);
    } catch (const std::exception& error) {
        if (token)
            setState(previous);
        qWarning().noquote() << QStringLiteral("[user_preference_controller] setKey failure (rolled back): ") +
                                    QString::fromUtf8(error.what());
    } catch (...) {
        if (token)
            setState(previous);
        qWarning().noquote() << QStringLiteral(
            "[user_preference_controller] setKey failure (rolled back): unknown error");
    }
}

} // namespace vl
