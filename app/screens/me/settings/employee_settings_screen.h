#pragma once

#include "app/api/dto/account_info_dto.h"
#include "app/company/employee_controller.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace vl {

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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void present();
    QString url_;
    QLabel* text_;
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

// "User Management" at "/me/settings/employee": view-only notice, invite link, segments, members.
// Object names: "employeeSettingsScreen", "employeesLoading", "employeesError", "employeesRetry",
// "employeeList", "employeeEmpty", "employeeRow" (one per member), "employee-leader-badge".
class EmployeeSettingsScreen : public QWidget {
    Q_OBJECT
public:
    EmployeeSettingsScreen(kit::ProviderContainer& container, std::function<void()> back, QWidget* parent = nullptr);
    ~EmployeeSettingsScreen() override;

    InviteLinkCard* inviteCard() const { return invite_; }
    EmployeeSegmentBar* segmentBar() const { return segments_; }

private:
    void present();
    QWidget* userRow(const EmployeeDto& user, const ApprovedEmployeeDto* approved, const LeaderTitlesDto& titles);

    kit::ProviderContainer& container_;
    settings::StatusStack* status_;
    InviteLinkCard* invite_;
    EmployeeSegmentBar* segments_;
    QWidget* listHost_;
    QVBoxLayout* list_;
    QLabel* empty_;
    kit::Subscription employees_;
    kit::Subscription session_;
};

} // namespace vl
