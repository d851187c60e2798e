/*
 * Loads the phone tools of a signed-in member, records an acknowledgement and asks for it in a
 * bottom sheet. Auth state flows through two small providers, one giving the sign-in flag and one
 * the company for the API object, and build() watches the results, so a change of either leads to
 * a fresh list. The sheet just returns the answer: calling acknowledge() after a yes is left to
 * the caller.
 */
#include "app/screens/tools/torvel_tools_controller.h"

#include "app/l10n/bind_text.h"
#include "app/state/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/util/layout.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/focus_ring.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

namespace {
// A function-local static is built on first use, so a factory can be set even during the static
// initialization of another file.
TorvelToolApiFactory& factorySlot() {
    static TorvelToolApiFactory factory;
    return factory;
}
} // namespace

void setTorvelToolApiFactory(TorvelToolApiFactory factory) { factorySlot() = std::move(factory); }

namespace detail {
// A missing auth state, as before it has loaded, counts as signed out.
const kit::Provider<bool> toolsSignedInProvider = kit::makeProvider<bool>(
    [](kit::Ref ref) {
        const auto auth = ref.watch(authControllerProvider);
        const AuthState* state = auth.valueOrNull();
        return state && state->isAuthenticated;
    },
    {QStringLiteral("toolsSignedInProvider")});

// Kept apart from the sign-in flag so that the API provider depends on the company alone.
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
            // The slot is plain static data that no provider watches: a factory set after this has
            // run takes effect when the provider is next rebuilt.
            if (factorySlot())
                return factorySlot()(company);
            return std::make_shared<TorvelToolApi>(company);
        },
        {QStringLiteral("torvelToolApiProvider")});

QCoro::Task<QList<TorvelToolItem>> TorvelToolsController::build() {
    // Signed out, the list is empty and no request goes out, since this returns before the API is
    // touched.
    const bool signedIn = ref().watch(detail::toolsSignedInProvider);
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

// toolId is taken by value because the coroutine suspends, and a caller's string could be gone
// when it resumes.
QCoro::Task<bool> TorvelToolsController::acknowledge(QString toolId) {
    // Taken before the request: the controller may go away while it is awaited, and the token
    // tells so afterwards.
    const kit::LifeToken token = alive();
    const std::shared_ptr<TorvelToolApi> api = ref().read(torvelToolApiProvider);
    try {
        auto request = api->ack(toolId);
        co_await std::move(request);
    } catch (...) {
        co_return false;
    }
    // The request has succeeded by now, so the answer stays true even with no list left to update.
    if (!token || !hasState())
        co_return true;
    // Read after the await, so the change lands on the current list and not on one from before the
    // request. A state that is loading or failed is left alone.
    const auto& current = state();
    const auto* held = current.valueOrNull();
    if (held && !current.isLoading() && !current.hasError()) {
        QList<TorvelToolItem> next = *held;
        for (TorvelToolItem& item : next)
            if (item.id == toolId)
                item.needsAck = false;
        setData(std::move(next));
    }
    co_return true;
}

// Labels follow the fixed order below, not that of `collects`, and unknown kinds give none:
// ["photo", "audio", "location"] yields the location label, then the photo one.
QStringList toolCollectLabels(const QStringList& collects) {
    const AppLocalizations& l = currentLocalizations();
    QStringList labels;
    if (collects.contains(QStringLiteral("location")))
        labels << l.toolsLocation();
    if (collects.contains(QStringLiteral("photo")))
        labels << l.toolsPhoto();
    return labels;
}

QString toolAckBody(const QStringList& collects) {
    const QStringList labels = toolCollectLabels(collects);
    const AppLocalizations& l = currentLocalizations();
    if (labels.isEmpty())
        return l.toolsAckPlain();
    return l.toolsAckRecords(labels.join(QStringLiteral(" · ")));
}

QCoro::Task<bool> showToolAckSheet(QWidget* context, QStringList collects, QString toolName) {
    auto* sheet = new kit::ui::BottomSheet(context ? context->window() : nullptr);
    sheet->setObjectName(QStringLiteral("toolAckSheet"));
    sheet->panel()->setProperty("variant", "sheet");
    auto* content = new QWidget(sheet);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);
    auto* title = new QLabel(toolName, content);
    title->setObjectName(QStringLiteral("toolAckTitle"));
    // Plain text keeps markup in a tool's name from being rendered; QLabel would otherwise guess
    // the format.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* body = new QLabel(content);
    body->setObjectName(QStringLiteral("toolAckBody"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    bindText(body, [collects](const AppLocalizations&) { return toolAckBody(collects); });
    column->addWidget(body);
    auto* confirm = new QPushButton(content);
    confirm->setObjectName(QStringLiteral("toolAckConfirm"));
    confirm->setProperty("variant", "filled");
    bindText(confirm, [](const AppLocalizations& l) { return l.toolsAckConfirm(); });
    kit::ui::drawFocusRing(confirm);
    column->addWidget(confirm);
    auto* cancel = new QPushButton(content);
    cancel->setObjectName(QStringLiteral("toolAckCancel"));
    cancel->setProperty("variant", "text");
    bindText(cancel, [](const AppLocalizations& l) { return l.toolsAckCancel(); });
    kit::ui::drawFocusRing(cancel);
    column->addWidget(cancel);
    bindStyle(title, [title](const kit::theme::ThemeData& t) {
        QFont font = t.font(kit::theme::TextRole::TitleMedium);
        font.setBold(true);
        title->setFont(font);
    });
    QPointer<kit::ui::BottomSheet> guard(sheet);
    QObject::connect(confirm, &QPushButton::clicked, sheet, [guard] {
        if (guard)
            guard->finish(true);
    });
    QObject::connect(cancel, &QPushButton::clicked, sheet, [guard] {
        if (guard)
            guard->finish(false);
    });
    sheet->setContent(content);
    sheet->setDefaultButton(confirm);
    auto waiting = sheet->execFor<bool>();
    // The answer is empty when the sheet ends without a result from either button; that counts as
    // a refusal.
    const std::optional<bool> answer = co_await std::move(waiting);
    co_return answer.value_or(false);
}

} // namespace vl
