#pragma once

#include "app/api/dto/account_info_dto.h"
#include "app/company/employee_controller.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/models/keyed_list_model.h"
#include "kit/theme/theme_data.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QListView;
class QVariantAnimation;
class QVBoxLayout;

namespace vl {

class AppLocalizations;
class ElidedLabel;

namespace kit {
class ProviderContainer;
} // namespace kit
namespace settings {
class StatusStack;
} // namespace settings

// "Copy": puts the text on the clipboard and shows "Copied" on dark green for 2 s. Does nothing while
// the text is empty. Object name "inviteCopyButton".
class InviteCopyButton : public QPushButton {
    Q_OBJECT
public:
    explicit InviteCopyButton(QWidget* parent = nullptr);
    void setUrl(const QString& url);
    bool isCopiedLook() const { return copied_; }
    QCoro::Task<void> copy();

private:
    void restyle();
    QString url_;
    bool copied_ = false;
    kit::LifeGuard guard_;
};

// The invite link with its copy button; "Loading invite link..." while there is none.
// Object names: "inviteLinkCard", "inviteLinkUrl".
class InviteLinkCard : public QFrame {
    Q_OBJECT
public:
    explicit InviteLinkCard(QWidget* parent = nullptr);
    void setUrl(const QString& url);
    InviteCopyButton* copyButton() const { return copy_; }
    QString shownText() const;

private:
    void present();
    QString url_;
    ElidedLabel* text_;
    InviteCopyButton* copy_;
};

// Three equal tabs with counts; a tap on any tab, the selected one included, reports its segment.
// Object names: "segmentTab-pending", "segmentTab-approved", "segmentTab-rejected", and "segmentCount-..."
class EmployeeSegmentBar : public QWidget {
    Q_OBJECT
public:
    explicit EmployeeSegmentBar(QWidget* parent = nullptr);
    void setState(EmployeeSegment segment, int pending, int approved, int rejected);
    QPushButton* tab(EmployeeSegment segment) const { return tabs_[int(segment)]; }

signals:
    void segmentChosen(EmployeeSegment segment);

private:
    void restyle();
    void syncChecks();
    std::array<QPushButton*, 3> tabs_{};
    std::array<QLabel*, 3> counts_{};
    std::array<QLabel*, 3> labels_{};
    EmployeeSegment segment_ = EmployeeSegment::pending;
    qreal fade_ = 1.0;
    QVariantAnimation* animation_;
};

// The invite URL: the web application's address, "/register?tenant=" and the company id as it is;
// empty without a company id.
QString buildInviteUrl(const std::optional<QString>& companyId);

// One member's row, its texts in the current language.
struct EmployeeCell {
    enum class Leader : std::uint8_t { none, owner, deputy };
    QString key; // the e-mail (else the name), with "#n" on repeats so no member is dropped
    QString name;
    QString email;
    QString phone;
    Leader leader = Leader::none;
    QString badge;  // the leader title, for an owner or deputy
    QString role;   // "Permission group: ...", for other approved members with a role
    QString status; // "Active" / "Inactive", for approved members
    bool active = false;
    friend bool operator==(const EmployeeCell&, const EmployeeCell&) = default;
};

// The rows of one segment: approved members carry their badge or role and their status.
std::vector<EmployeeCell> employeeCells(const EmployeeState& state, const LeaderTitlesDto& titles,
                                        const AppLocalizations& l);

using EmployeeListModel = kit::KeyedListModel<EmployeeCell, QString>;

// Paints a member as a card: avatar, name, e-mail, phone, badge or role, status.
class EmployeeCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    EmployeeCellDelegate(EmployeeListModel* model, QObject* parent);
    void setTheme(const kit::theme::ThemeData& theme) { theme_ = theme; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    EmployeeListModel* model_;
    kit::theme::ThemeData theme_;
};

// "User Management" at "/me/settings/employee": view-only notice, invite link, segments, members. A
// refresh keeps the rows shown until the new lists arrive.
// Object names: "employeeSettingsScreen", "employeesLoading", "employeesError", "employeesRetry",
// "employeeList" (the rows), "employeeEmpty".
class EmployeeSettingsScreen : public QWidget {
    Q_OBJECT
public:
    EmployeeSettingsScreen(kit::ProviderContainer& container, std::function<void()> back, QWidget* parent = nullptr);
    ~EmployeeSettingsScreen() override;

    InviteLinkCard* inviteCard() const { return invite_; }
    EmployeeSegmentBar* segmentBar() const { return segments_; }
    QListView* list() const { return list_; }
    EmployeeListModel* model() const { return model_; }

private:
    void present();

    kit::ProviderContainer& container_;
    settings::StatusStack* status_;
    InviteLinkCard* invite_;
    EmployeeSegmentBar* segments_;
    QListView* list_;
    EmployeeListModel* model_;
    EmployeeCellDelegate* delegate_;
    QLabel* empty_;
    kit::Subscription employees_;
    kit::Subscription session_;
};

} // namespace vl
