#pragma once

#include "app/util/route_context.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vl {

class ChatListScreen;
class ChatRoomScreen;

// Where the members panel stands once the member has chosen; unset follows the window's width.
enum class MembersPanelChoice { unset, shown, hidden };

inline constexpr int kMembersPanelBreakpoint = 1200;
inline constexpr int kChannelListWidth = 340;
inline constexpr int kMembersPanelWidth = 280;
inline constexpr int kMembersRailWidth = 48;
// The narrowest conversation the members panel leaves beside it: the room as it stands alone in a phone-sized
// window. The composer keeps a field of about 230 px beside its three 36 px buttons, and another member's text
// bubble a line of about 170 px beside the avatar and the time; narrower, words break and the field is a slit.
inline constexpr int kMinRoomWidth = 360;

// What the messenger tab shows for a window width.
struct SplitPanes {
    enum class Centre { list, room, emptyRoom };
    enum class Side { none, panel, rail };
    bool wide = false;
    bool list = false; // the channel list (the whole screen when narrow, the left pane when wide)
    Centre centre = Centre::list;
    Side side = Side::none;
    // The member wants the panel but the room beside it would be narrower than kMinRoomWidth: the rail stands in,
    // and its button opens the panel over the room.
    bool panelYields = false;
    friend bool operator==(const SplitPanes&, const SplitPanes&) = default;
};
// paneWidth: the split layout's own width (the window's less the shell's side rail).
SplitPanes chooseSplitPanes(int windowWidth, int paneWidth, bool channelSelected, MembersPanelChoice choice);
// The room's width when the panes stand side by side in paneWidth.
int splitRoomWidth(int paneWidth, const SplitPanes& panes);

// The members of one channel beside the room. Object names: "dmMembersPanel", "dmMembersTitle",
// "dmHideMembers", "dmChannelInfo", rows "dmMember-<userId>".
class ChatMembersPanel final : public QWidget {
    Q_OBJECT
public:
    ChatMembersPanel(kit::ProviderContainer& container, RouterSlot router, QString channelId,
                     std::function<void()> onHide, QWidget* parent = nullptr);

    QString titleText() const;
    int rowCount() const;

private:
    // What one member's row shows.
    struct MemberRowFacts {
        QString userId;
        QString label;
        std::optional<QString> image;
        QString role;
        bool isOperator = false;
        friend bool operator==(const MemberRowFacts&, const MemberRowFacts&) = default;
    };
    void rebuild();
    // Remakes only the rows of members who came, went or changed.
    void refreshRows();
    QWidget* makeMemberRow(const MemberRowFacts& facts);

    kit::ProviderContainer& container_;
    RouterSlot router_;
    QString channelId_;
    QLabel* title_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<MemberRowFacts> rowsShown_;
    kit::Subscription channels_;
    kit::Subscription directory_;
};

// The messenger tab: list, room and members side by side on a wide window; one of list or room when narrow.
// While the panel yields, "Show members" opens it over the room; Esc (back to "Show members"), "Hide members" or
// the focus leaving it for anything but its opener closes it. Object names: "dmSplitLayout", "dmEmptyRoom",
// "dmMembersRail", "dmShowMembers".
class ChatSplitLayout final : public QWidget {
    Q_OBJECT
public:
    ChatSplitLayout(kit::ProviderContainer& container, RouterSlot router, std::optional<QString> selectedChannelId,
                    QWidget* parent = nullptr);
    ~ChatSplitLayout() override;

    const SplitPanes& panes() const { return panes_; }
    MembersPanelChoice choice() const { return choice_; }
    ChatListScreen* listScreen() const { return list_; }
    QWidget* roomPane() const;
    ChatMembersPanel* membersPanel() const { return panel_; }
    // The panel is shown over the room (it yields and the member opened it).
    bool panelOverRoom() const { return panelOver_; }
    void setChoice(MembersPanelChoice choice);
    const std::optional<QString>& selectedChannelId() const { return selected_; }
    // Another channel in the same layout: a fresh room and panel; the members choice stays.
    void setSelectedChannel(std::optional<QString> channelId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();
    int windowWidth() const;
    void ensurePanel();
    void openMembers();
    void hideMembers();
    void openPanelOver();
    void closePanelOver(bool refocus);
    void placePanelOver();
    QWidget* showButton() const;

    kit::ProviderContainer& container_;
    RouterSlot router_;
    std::optional<QString> selected_;
    MembersPanelChoice choice_ = MembersPanelChoice::unset;
    SplitPanes panes_;
    bool arranged_ = false;
    ChatListScreen* list_ = nullptr;
    QWidget* room_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* sideDivider_ = nullptr;
    ChatMembersPanel* panel_ = nullptr;
    QWidget* rail_ = nullptr;
    QWidget* overEdge_ = nullptr; // the panel's left edge while it is over the room
    bool panelOver_ = false;
    QMetaObject::Connection routerLink_;
};

// The room at "/dm/<id>": moves once to the split layout's location when shown on a wide window.
class ChatRoomWideRedirect final : public QWidget {
    Q_OBJECT
public:
    ChatRoomWideRedirect(RouterSlot router, QString channelId, QWidget* child, QWidget* parent = nullptr);

    bool redirectScheduled() const { return scheduled_; }
    QWidget* child() const { return child_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();

    RouterSlot router_;
    QString channelId_;
    QWidget* child_;
    bool scheduled_ = false;
    QPointer<QWidget> watchedWindow_;
    kit::LifeGuard guard_;
};

} // namespace vl
