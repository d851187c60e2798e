#pragma once

#include "app/chat/chat_channels.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/models/keyed_list_model.h"
#include "kit/theme/theme_data.h"

#include <QList>
#include <QItemSelection>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QListView;
class QPushButton;
class QStackedLayout;

namespace vl {

class AvatarImages;
class ProgressRing;

enum class MemberPickerMode { create, invite };

// The directory's members that may be offered: not me, not hidden, not deleted; by name in character-code order.
QList<UserListItemDto> memberPickerCandidates(const UserDirectory& directory, std::optional<std::int64_t> myId,
                                              const QSet<std::int64_t>& hidden);

// One colleague the picker offers.
struct PickCell {
    std::int64_t id = 0;
    QString name;
    std::optional<QString> profileImage;
    friend bool operator==(const PickCell&, const PickCell&) = default;
};

using MemberPickModel = kit::KeyedListModel<PickCell, std::int64_t>;

// Paints a picker row: avatar, name, and a check box that mirrors the row's selection.
class PickCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    PickCellDelegate(MemberPickModel* model, AvatarImages* images, QObject* parent);
    void setTheme(const kit::theme::ThemeData& theme) { theme_ = theme; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    MemberPickModel* model_;
    AvatarImages* images_;
    kit::theme::ThemeData theme_;
};

// Chooses colleagues for a new channel or for an invitation. Object names: "dmPickerConfirm",
// "dmPickerSpinner", "dmPickerLoading", "dmPickerError", "dmPickerRetry", "dmPickerEmpty", "dmPickerList"
// (one row per colleague; the view's selection is the chosen ones).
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
    MemberPickModel* model() const { return model_; }
    QListView* list() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void updateConfirm();
    // Makes the view's selection read as selection_.
    void showSelection();
    void takeViewSelection(const QItemSelection& selected, const QItemSelection& deselected);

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
    std::unique_ptr<AvatarImages> images_;
    QListView* list_ = nullptr;
    MemberPickModel* model_ = nullptr;
    PickCellDelegate* delegate_ = nullptr;
    bool syncing_ = false;
    kit::Subscription directory_;
    kit::Subscription auth_;
    kit::LifeGuard guard_;
};

} // namespace vl
