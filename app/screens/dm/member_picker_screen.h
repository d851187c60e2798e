#pragma once

#include "app/chat/chat_channels.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace vl {

class ProgressRing;

enum class MemberPickerMode { create, invite };

// The directory's members that may be offered: not me, not hidden, not deleted; by name in character-code order.
QList<UserListItemDto> memberPickerCandidates(const UserDirectory& directory, std::optional<std::int64_t> myId,
                                              const QSet<std::int64_t>& hidden);

// Chooses colleagues for a new channel or for an invitation. Object names: "dmPickerConfirm",
// "dmPickerSpinner", "dmPickerLoading", "dmPickerError", "dmPickerRetry", "dmPickerEmpty", rows
// "dmPick-<userId>" (a checkable button).
class MemberPickerScreen final : public QWidget {
    Q_OBJECT
public:
    MemberPickerScreen(kit::ProviderContainer& container, RouterSlot router, MemberPickerMode mode,
                       std::optional<QString> channelId = std::nullopt, QSet<std::int64_t> hiddenIds = {},
                       QWidget* parent = nullptr);
    ~MemberPickerScreen() override;

    MemberPickerMode mode() const { return mode_; }
    const QList<std::int64_t>& selection() const { return selection_; }
    QList<std::int64_t> candidateIds() const;
    bool submitting() const { return submitting_; }
    void toggle(std::int64_t id);
    QCoro::Task<void> confirm();

private:
    void rebuild();
    void updateConfirm();

    kit::ProviderContainer& container_;
    RouterSlot router_;
    MemberPickerMode mode_;
    std::optional<QString> channelId_;
    QSet<std::int64_t> hidden_;
    QList<std::int64_t> selection_;
    bool submitting_ = false;
    QPushButton* confirm_ = nullptr;
    ProgressRing* spinner_ = nullptr;
    QStackedLayout* faces_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* error_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* listFace_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QList<std::int64_t> shownIds_;
    kit::Subscription directory_;
    kit::Subscription auth_;
    kit::LifeGuard guard_;
};

} // namespace vl
