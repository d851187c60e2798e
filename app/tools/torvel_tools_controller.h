#pragma once

#include "app/api/dto/torvel_tool_item.h"
#include "app/api/torvel_tool_api.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vl {

// The work tools the member may open on this device: empty when signed out or when the company has tools
// switched off (a failing probe counts as off); only tools made for the phone form.
class TorvelToolsController : public kit::AsyncNotifier<QList<TorvelToolItem>> {
public:
    QCoro::Task<QList<TorvelToolItem>> build() override;
    // Records the member's acknowledgement; true when the service accepted it. The held list then shows
    // the tool as acknowledged.
    QCoro::Task<bool> acknowledge(QString toolId);
};

// Builds the tool client for a company; tests swap it for one aimed at their own server.
using TorvelToolApiFactory = std::function<std::shared_ptr<TorvelToolApi>(std::optional<QString> companyId)>;
void setTorvelToolApiFactory(TorvelToolApiFactory factory);

namespace detail {
extern const kit::Provider<bool> toolsSignedInProvider;
extern const kit::Provider<std::optional<QString>> toolsCompanyIdProvider;
} // namespace detail

// One client (and tool session) per signed-in company; rebuilt when the company changes.
extern const kit::Provider<std::shared_ptr<TorvelToolApi>> torvelToolApiProvider;
inline const auto torvelToolsProvider =
    kit::makeNotifierProvider<TorvelToolsController>({QStringLiteral("torvelToolsProvider")});

// "Location" then "Photo", by what the tool collects; other values are ignored.
QStringList toolCollectLabels(const QStringList& collects);
// The acknowledgement sheet's body text.
QString toolAckBody(const QStringList& collects);

} // namespace vl
