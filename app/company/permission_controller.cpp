/*
 * Loads the permission groups from the API and turns the outcome into a PermissionState. build()
 * and refresh() share load(), which decides what a refusal means; build() lets other failures
 * through to its caller, while refresh() stores them as the notifier's state. permissionKeyLabel()
 * is separate and only maps keys to localized text.
 */
#include "app/company/permission_controller.h"

#include "app/l10n/app_localizations.h"
#include "kit/http/http_error.h"

namespace vl {

QCoro::Task<PermissionState> PermissionController::build() {
    auto loading = load();
    PermissionState state = co_await std::move(loading);
    co_return state;
}

QCoro::Task<PermissionState> PermissionController::load() {
    const std::shared_ptr<PermissionApi> api = ref().read(permissionApiProvider);
    // Stays empty unless the service answers 403. That one status becomes an ordinary state with
    // no groups and webOnly set, while a 500, say, is rethrown.
    std::optional<int> refused;
    PermissionState state;
    try {
        auto listing = api->list();
        QList<PermissionGroupDto> groups = co_await std::move(listing);
        state.groups = groups;
    } catch (const kit::http::HttpError& error) {
        if (error.statusCode() != 403)
            throw;
        refused = error.statusCode();
    }
    if (refused)
        state = PermissionState{{}, true};
    co_return state;
}

QCoro::Task<void> PermissionController::refresh() {
    // Taken before the wait and tested after it, so a result that arrives once the token has
    // lapsed is dropped instead of published.
    const kit::LifeToken token = alive();
    // The groups stay shown under the refresh, so their view keeps focus, selection and scroll position.
    setState(hasState() ? state().toLoading() : kit::AsyncValue<PermissionState>::loading());
    kit::AsyncValue<PermissionState> next;
    try {
        auto loading = load();
        PermissionState loaded = co_await std::move(loading);
        next = kit::AsyncValue<PermissionState>::data(loaded);
    } catch (...) {
        // A 403 never gets here, since load() has already made it data.
        next = kit::AsyncValue<PermissionState>::error(std::current_exception());
    }
    if (token)
        setState(std::move(next));
}

QString permissionKeyLabel(const AppLocalizations& l, const QString& key) {
    if (key == QLatin1String("design_mode"))
        return l.cfgPermDesignMode();
    if (key == QLatin1String("design_page_edit"))
        return l.cfgPermPageEdit();
    if (key == QLatin1String("design_external_data"))
        return l.cfgPermExternalData();
    if (key == QLatin1String("user_manage"))
        return l.cfgPermUserManage();
    if (key == QLatin1String("permission_manage"))
        return l.cfgPermPermissionManage();
    if (key == QLatin1String("settings_edit"))
        return l.cfgPermSettingsEdit();
    if (key == QLatin1String("app_profile_change"))
        return l.cfgPermAppProfile();
    if (key == QLatin1String("ai_prompt_builder"))
        return l.cfgPermPromptBuilder();
    if (key == QLatin1String("logo_edit"))
        return l.cfgPermLogoEdit();
    if (key == QLatin1String("mcp_use"))
        return l.cfgPermMcp();
    // A key without a label here is shown raw, so the row still says something.
    return key;
}

} // namespace vl
