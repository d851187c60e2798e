#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace vl {

enum class AppUpdatePolicy { recommended, none, offline };

struct AppUpdateJudgement {
    AppUpdatePolicy policy = AppUpdatePolicy::none;
    std::optional<QString> recommendedVersion;
    std::optional<QString> downloadUrl;
};

// Makes no request: nothing to do.
QCoro::Task<AppUpdateJudgement> judgeAppUpdate();
// Started by main without waiting, and again by the offline cover's retry.
QCoro::Task<void> runLaunchUpdateCheck();
// Runs the check for a given judgement (the part after judging).
QCoro::Task<void> applyAppUpdateJudgement(AppUpdateJudgement judgement);

bool isRecommendedUpdateDismissed(const QString& version);
// Shows the recommendation once per version: "Later" remembers the version, "Update" opens the address.
QCoro::Task<void> showRecommendedUpdateDialog(QWidget* context, AppUpdateJudgement judgement);

} // namespace vl
