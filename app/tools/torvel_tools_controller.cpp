/*
 * Provides the signed-in member's list of phone tools and records acknowledgements. Two small
 * providers derive the sign-in flag and the company from the auth state; the company feeds the
 * tool client, and the controller watches both the flag and the client, so its list follows the
 * account. An acknowledgement goes to the service first and only then changes the held list.
 */
#include "app/tools/torvel_tools_controller.h"

#include "app/l10n/bind_text.h"
#include "app/auth/auth_controller.h"

namespace vl {

namespace {
// A function-local static is built on first use, so it is ready even when another file's static
// initialiser sets the factory.
TorvelToolApiFactory& factorySlot() {
    static TorvelToolApiFactory factory;
    return factory;
}
} // namespace

// The slot is not a watched provider: a new factory reaches only clients built after this call.
void setTorvelToolApiFactory(TorvelToolApiFactory factory) { factorySlot() = std::move(factory); }

namespace detail {
const kit::Provider<bool> toolsSignedInProvider = kit::makeProvider<bool>(
    [](kit::Ref ref) {
        const auto auth = ref.watch(authControllerProvider);
        // No auth value yet, for example while it loads, counts as signed out.
        const AuthState* state = auth.valueOrNull();
        return state && state->isAuthenticated;
    },
    {QStringLiteral("toolsSignedInProvider")});

const kit::Provider<std::optional<QString>> toolsCompanyIdProvider = kit::makeProvider<std::optional<QString>>(
    [](kit::Ref ref) -> std::optional<QString> {
        const auto auth = ref.watch(authControllerProvider);
        const AuthState* state = auth.valueOrNull();
        return state ? state->companyId : std::nullopt;
    },
    {QStringLiteral("toolsCompanyIdProvider")});
} // namespace detail

const kit::Provider<std::shared_ptr<TorvelToolApi>> torvelToolApiProvider =
    kit::makeProvider<std::shared_ptr<TorvelToolApi>>(
        [](kit::Ref ref) -> std::shared_ptr<TorvelToolApi> {
            const std::optional<QString> company = ref.watch(detail::toolsCompanyIdProvider);
            // An empty factory falls through to the ordinary client.
            if (factorySlot())
                return factorySlot()(company);
            return std::make_shared<TorvelToolApi>(company);
        },
        {QStringLiteral("torvelToolApiProvider")});

QCoro::Task<QList<TorvelToolItem>> TorvelToolsController::build() {
    const bool signedIn = ref().watch(detail::toolsSignedInProvider);
    // Returning here, before the client is watched, means a signed-out member causes no request.
    if (!signedIn)
        co_return QList<TorvelToolItem>{};
    const std::shared_ptr<TorvelToolApi> api = ref().watch(torvelToolApiProvider);
    auto probe = api->genBizToolsOn();
    const bool on = co_await std::move(probe);
    if (!on)
        co_return QList<TorvelToolItem>{};
    auto listing = api->listTools();
    const QList<TorvelToolItem> all = co_await std::move(listing);
    QList<TorvelToolItem> phone;
    for (const TorvelToolItem& item : all)
        if (item.formFactor == QStringLiteral("phone"))
            phone.append(item);
    co_return phone;
}

QCoro::Task<bool> TorvelToolsController::acknowledge(QString toolId) {
    // Taken before the first suspension, since the controller may be gone when the request
    // returns.
    const kit::LifeToken token = alive();
    const std::shared_ptr<TorvelToolApi> api = ref().read(torvelToolApiProvider);
    try {
        auto request = api->ack(toolId);
        co_await std::move(request);
    } catch (...) {
        // Any failure ends here as false, with the held list untouched.
        co_return false;
    }
    // The service has already accepted, so the answer is true even with no list left to update.
    // The token is tested first, because a dead controller's state must not be touched.
    if (!token || !hasState())
        co_return true;
    const auto& current = state();
    const auto* held = current.valueOrNull();
    // Only a settled list is patched; writing data during a reload or over an error would hide
    // that status.
    if (held && !current.isLoading() && !current.hasError()) {
        // The change is made on a copy, because the held list belongs to the current state.
        QList<TorvelToolItem> next = *held;
        for (TorvelToolItem& item : next)
            if (item.id == toolId)
                item.needsAck = false;
        setData(std::move(next));
    }
    co_return true;
}

QStringList toolCollectLabels(const QStringList& collects) {
    const AppLocalizations& l = currentLocalizations();
    QStringList labels;
    // The order is fixed here: "photo" before "location", or either one twice, still gives one
    // label each, location first.
    if (collects.contains(QStringLiteral("location")))
        labels << l.toolsLocation();
    if (collects.contains(QStringLiteral("photo")))
        labels << l.toolsPhoto();
    return labels;
}

QString toolAckBody(const QStringList& collects) {
    const QStringList labels = toolCollectLabels(collects);
    const AppLocalizations& l = currentLocalizations();
    // Values without a label count as nothing collected, so a list of only such values gets the
    // plain text.
    if (labels.isEmpty())
        return l.toolsAckPlain();
    return l.toolsAckRecords(labels.join(QStringLiteral(" · ")));
}

} // namespace vl
