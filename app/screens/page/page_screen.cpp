/*
 * Shows the page list as one of three faces in a stacked layout: progress, error or the tree. The
 * subscription to pageControllerProvider drives present(), which picks the face from the state it
 * is given. Pulling down and Retry only start refreshPages(); their outcome comes back through
 * that same subscription. The data face is built once and then updated, while each failure gets a
 * new error face. focusedPageId_ carries the keyboard's place from the start of a reload to its
 * end.
 */
#include "app/screens/page/page_screen.h"

#include "app/l10n/bind_text.h"
#include "app/screens/page/page_chrome.h"
#include "app/page_list/favorite_pages.h"
#include "app/page_list/page_controller.h"
#include "app/screens/page/page_tree.h"
#include "app/widgets/pull_to_refresh.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"

#include <QApplication>
#include <QFrame>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vl {

namespace {

// The task ends when the controller's refresh ends, which is what the pull gesture is given to
// wait for; the new list is not returned here.
QCoro::Task<void> refreshPages(kit::ProviderContainer& container) {
    // Stars that are off because the preferences failed get another chance with every refresh.
    retryFailedPreferences(container);
    auto& controller = container.notifier(pageControllerProvider);
    auto refreshing = controller.refresh();
    co_await std::move(refreshing);
}

// The outlined card the tree (or the empty notice) sits in.
QFrame* makeCard(QWidget* content) {
    // Made without a parent: the layout the card is added to adopts it, as the card adopts
    // `content`.
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("pagesCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(content);
    bindStyle(card, [card](const kit::theme::ThemeData& theme) {
        card->setStyleSheet(
            QStringLiteral("QFrame#pagesCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                .arg(QColor::fromRgba(theme.colors.surface).name(),
                     QColor::fromRgba(theme.colors.outlineVariant).name()));
    });
    return card;
}

} // namespace

PageScreen::PageScreen(kit::ProviderContainer& container, std::function<void(const QString&)> open, QWidget* parent)
    : QWidget(parent), container_(container), open_(std::move(open)) {
    setObjectName(QStringLiteral("pageScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // An empty callback means no back button, as this screen is the root of its tab.
    auto* bar = new PageTopBar({}, this);
    bindText(
        bar, [](const AppLocalizations& l) { return l.pagesTitle(); },
        [bar](const QString& text) { bar->setTitle(text); });
    outer->addWidget(bar);
    auto* body = new QWidget(this);
    faces_ = new QStackedLayout(body);
    outer->addWidget(body, 1);
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        setStyleSheet(QStringLiteral("QWidget#pageScreen { background: %1; }")
                          .arg(QColor::fromRgba(theme.scaffoldBackground).name()));
    });
    // Subscribed last, since present() needs faces_ to exist from its first call on.
    subscription_ = container_.listen(
        pageControllerProvider,
        [this](const kit::AsyncValue<QList<PageDto>>*, const kit::AsyncValue<QList<PageDto>>& pages) {
            present(pages);
        },
        true);
}

// Before the first list face_ and dataFace_ may both be null, hence the first test. isHidden()
// asks only about the card's own flag; isVisible() would also be false while the whole screen is
// out of sight.
PageTree* PageScreen::tree() const {
    return face_ && face_ == dataFace_ && !treeCard_->isHidden() ? tree_.data() : nullptr;
}

void PageScreen::setFace(QWidget* face) {
    if (face_ == face)
        return;
    // When one failure follows another, errorFace_ still points to the old face here, because
    // present() stores the new one only after this call. That is how the old face gets removed.
    if (errorFace_ && face != errorFace_) {
        faces_->removeWidget(errorFace_);
        errorFace_->hide();
        errorFace_->deleteLater(); // its Retry may be the one that is running
        errorFace_ = nullptr;
    }
    face_ = face;
    if (faces_->indexOf(face) < 0)
        faces_->addWidget(face);
    faces_->setCurrentWidget(face);
}

void PageScreen::buildDataFace() {
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("pagesScroll"));
    // The tree's rows take focus themselves; the area only follows them.
    area->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("pagesColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* empty =
        makePageNotice(QStringLiteral("pagesEmpty"), [](const AppLocalizations& l) { return l.pagesEmpty(); });
    empty->setMinimumHeight(120);
    emptyCard_ = makeCard(empty);
    layout->addWidget(emptyCard_);
    PageTreeActions actions{&container_, [this](const QString& id) {
                                if (open_)
                                    open_(id);
                            }};
    // Starts empty; present() fills it right after building the face.
    tree_ = new PageTree({}, actions);
    treeCard_ = makeCard(tree_);
    layout->addWidget(treeCard_);
    // Takes up the spare height, so a short tree stays at the top.
    layout->addStretch(1);
    area->setWidget(column);
    bindStyle(area, [area](const kit::theme::ThemeData& theme) {
        area->setStyleSheet(QStringLiteral("QScrollArea#pagesScroll, QWidget#pagesColumn { background: %1; }")
                                .arg(QColor::fromRgba(theme.scaffoldBackground).name()));
    });
    pull_ = new PullToRefresh(area, [this]() { return refreshPages(container_); });
    dataFace_ = pull_;
}

void PageScreen::present(const kit::AsyncValue<QList<PageDto>>& pages) {
    // Tested before the error and the value, so a reload shows progress even if the state still
    // carries an earlier result.
    if (pages.isLoading()) {
        // Every load, a refresh too, shows the progress face; the tree then comes back with each folder as its
        // page sets it. The focused page is remembered so the keyboard keeps its place.
        if (tree_ && face_ == dataFace_) {
            // Focus may sit on a row or on its chevron or star, so the search climbs to the
            // nearest item around it.
            for (QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget()) {
                if (auto* item = qobject_cast<PageTreeItem*>(w)) {
                    focusedPageId_ = item->page().id;
                    break;
                }
            }
            // Deletes the items, and with them the folds a member has set.
            tree_->setPages({});
        }
        if (!loadingFace_)
            loadingFace_ = makePageLoadingFace();
        setFace(loadingFace_);
        return;
    }
    if (pages.hasError()) {
        // The error face carries its error, so each failure gets a new one.
        QWidget* error = makePageErrorFace([](const AppLocalizations& l) { return l.pagesLoadFailed(); }, pages.error(),
                                           [this] { kit::startDetached("pages", refreshPages(container_)); });
        setFace(error);
        errorFace_ = error;
        return;
    }
    const QList<PageDto>* list = pages.valueOrNull();
    if (!list)
        return;
    if (!dataFace_)
        buildDataFace();
    tree_->setPages(*list);
    // Exactly one of the two cards shows, depending on whether the list has pages.
    treeCard_->setVisible(!list->isEmpty());
    emptyCard_->setVisible(list->isEmpty());
    setFace(dataFace_);
    // Taken out and cleared in one step, so a later update does not pull the focus back again.
    const QString focused = std::exchange(focusedPageId_, {});
    if (!focused.isEmpty()) {
        for (PageTreeItem* item : tree_->findChildren<PageTreeItem*>()) {
            // Asks whether the row shows within the tree, whatever the state of the window. A page
            // inside a folded folder gets no focus.
            if (item->page().id == focused && item->row()->isVisibleTo(tree_)) {
                item->row()->setFocus(Qt::OtherFocusReason);
                if (auto* area = dataFace_->findChild<QScrollArea*>(QStringLiteral("pagesScroll")))
                    area->ensureWidgetVisible(item->row());
                break;
            }
        }
    }
}

} // namespace vl
