#include "kit/router/router.h"
#include "kit/router/stateful_navigation_shell.h"
#include "kit/router/virtual_animation_driver.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

using namespace vl::kit::router;

namespace {

class Flag : public QObject {
    Q_OBJECT
public:
    bool on = true;
signals:
    void changed();
};

// Records how many pages each route built, so tests see what was (re)built.
struct Builds {
    std::map<QString, int> counts;
    PageBuilder make(const QString& name) {
        return [this, name](const RouteState& state) {
            ++counts[name];
            auto* widget = new QLineEdit;
            widget->setObjectName(name + QLatin1Char(':') + state.pathParameter("id"));
            return widget;
        };
    }
};

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        RouterConfig config;
        config.initialLocation = "/home";
        config.redirect = [this](const RouteState& state) -> std::optional<QString> {
            if (!flag.on && state.path() != "/signin") {
                return QStringLiteral("/signin");
            }
            return std::nullopt;
        };
        StatefulShellRoute shell;
        shell.branches.push_back({{Route{"/home", builds.make("home")}}, {}, {}});
        Route pages{"/page", builds.make("pages")};
        pages.routes.push_back(Route{":id", builds.make("page"), {}, PageTransition::SlideRight});
        shell.branches.push_back({{pages}, {}, {}});
        shell.branches.push_back({{Route{"/inbox", builds.make("inbox")}}, {}, {}});
        config.routes.emplace_back(std::move(shell));
        config.routes.emplace_back(Route{"/signin", builds.make("signin")});
        config.routes.emplace_back(Route{"/picker", builds.make("picker")});
        // A screen whose first control Tab reaches is its second button.
        config.routes.emplace_back(Route{"/form", [](const RouteState&) {
                                             auto* form = new QWidget;
                                             form->setObjectName("form");
                                             auto* layout = new QVBoxLayout(form);
                                             layout->addWidget(new QLabel("Title"));
                                             auto* off = new QPushButton("Off");
                                             off->setEnabled(false);
                                             layout->addWidget(off);
                                             auto* first = new QPushButton("First");
                                             first->setObjectName("first");
                                             layout->addWidget(first);
                                             layout->addWidget(new QPushButton("Second"));
                                             return form;
                                         }});
        router = std::make_unique<Router>(std::move(config));
        router->setRefreshSignal(&flag, &Flag::changed);
        window.setLayout(new QVBoxLayout);
        window.layout()->addWidget(router->rootNavigator());
        window.resize(400, 600);
        window.show();
    }

    QString topName() const {
        QWidget* top = router->shell() && router->rootNavigator()->count() == 1 && router->shell()->isVisible()
                           ? router->shell()->branchNavigator(router->shell()->currentIndex())->topWidget()
                           : router->rootNavigator()->topWidget();
        return top ? top->objectName() : QString();
    }

    Flag flag;
    Builds builds;
    VirtualAnimationDriver clock;
    QWidget window;
    std::unique_ptr<Router> router;
};

} // namespace

TEST_F(RouterTest, BranchesAreBuiltOnFirstShowAndKeepTheirStacks) {
    EXPECT_EQ(router->currentLocation(), "/home");
    EXPECT_FALSE(router->shell()->isBranchBuilt(1));
    EXPECT_EQ(builds.counts["pages"], 0);

    router->go("/page/7");
    clock.advanceBy(400);
    EXPECT_TRUE(router->shell()->isBranchBuilt(1));
    EXPECT_EQ(router->shell()->branchNavigator(1)->count(), 2);
    auto* edit = qobject_cast<QLineEdit*>(router->shell()->branchNavigator(1)->topWidget());
    ASSERT_NE(edit, nullptr);
    edit->setText("draft");

    router->shell()->goBranch(2);
    EXPECT_EQ(router->currentLocation(), "/inbox");
    router->shell()->goBranch(1); // as it was left
    EXPECT_EQ(router->currentLocation(), "/page/7");
    EXPECT_EQ(router->shell()->branchNavigator(1)->topWidget(), edit);
    EXPECT_EQ(edit->text(), "draft");
    EXPECT_EQ(builds.counts["page"], 1);
    EXPECT_EQ(builds.counts["home"], 1);

    router->shell()->goBranch(1, true); // the tab of the branch already shown
    EXPECT_EQ(router->currentLocation(), "/page");
    EXPECT_EQ(router->shell()->branchNavigator(1)->count(), 1);
}

TEST_F(RouterTest, PushCompletesWithThePoppedResult) {
    std::optional<int> answer;
    bool finished = false;
    auto task = [&]() -> QCoro::Task<void> {
        answer = co_await router->pushFor<int>("/picker");
        finished = true;
    };
    auto running = task();
    EXPECT_FALSE(finished);
    EXPECT_EQ(router->currentLocation(), "/picker");
    EXPECT_TRUE(router->canPop());
    EXPECT_TRUE(router->pop(42));
    EXPECT_TRUE(finished);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(router->currentLocation(), "/home");
    EXPECT_FALSE(router->canPop());
    EXPECT_FALSE(router->pop());

    // A page replaced by go, or popped with a result of another type, answers none.
    finished = false;
    auto second = task();
    router->go("/inbox");
    EXPECT_TRUE(finished);
    EXPECT_EQ(answer, std::nullopt);
    finished = false;
    auto third = task();
    router->pop(QString("text"));
    EXPECT_TRUE(finished);
    EXPECT_EQ(answer, std::nullopt);
}

// A page of another branch opened on the current navigator: the tab stays, each press stacks on it, Back
// returns, and the tab's own tap drops what was opened on it.
TEST_F(RouterTest, PushOnCurrentStaysOnTheTabShown) {
    Navigator* home = router->shell()->branchNavigator(0);
    std::optional<int> answer;
    auto open = [&]() -> QCoro::Task<void> {
        const std::any result = co_await router->pushOnCurrent("/page/4");
        answer = anyAs<int>(result);
    };
    auto first = open();
    EXPECT_EQ(router->shell()->currentIndex(), 0);
    EXPECT_FALSE(router->shell()->isBranchBuilt(1));
    EXPECT_EQ(home->count(), 2);
    EXPECT_EQ(home->topWidget()->objectName(), "page:4");
    EXPECT_EQ(router->currentLocation(), "/page/4");
    clock.advanceBy(400);

    // Another tab and back: the page is where it was left, and a refresh keeps it.
    router->shell()->goBranch(2);
    router->shell()->goBranch(0);
    emit flag.changed();
    EXPECT_EQ(home->count(), 2);
    EXPECT_EQ(router->shell()->currentIndex(), 0);

    EXPECT_TRUE(router->pop(7));
    EXPECT_EQ(answer, 7);
    clock.advanceBy(400);
    EXPECT_EQ(home->count(), 1);
    EXPECT_EQ(router->currentLocation(), "/home");

    auto second = open();
    auto third = open();
    clock.advanceBy(400);
    EXPECT_EQ(home->count(), 3);
    router->shell()->goBranch(0, true);
    EXPECT_EQ(home->count(), 1);
    EXPECT_EQ(router->shell()->currentIndex(), 0);
}

TEST_F(RouterTest, SlideTakes300msAndKeepsTheCoveredPage) {
    router->go("/page");
    Navigator* navigator = router->shell()->branchNavigator(1);
    auto* list = qobject_cast<QLineEdit*>(navigator->topWidget());
    list->setText("scrolled");
    auto pushed = router->push("/page/9");
    QWidget* page = navigator->topWidget();
    ASSERT_NE(page, list);
    EXPECT_TRUE(navigator->isAnimating());
    EXPECT_EQ(page->x(), navigator->width());

    clock.advanceBy(150);
    EXPECT_GT(page->x(), 0);
    EXPECT_LT(page->x(), navigator->width());
    EXPECT_TRUE(list->isVisible()); // still visible under the sliding page

    clock.advanceBy(140);
    EXPECT_TRUE(navigator->isAnimating());
    clock.advanceBy(20);
    EXPECT_FALSE(navigator->isAnimating());
    EXPECT_EQ(page->x(), 0);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->text(), "scrolled");

    // Popping slides the page back out over the same time.
    router->pop();
    EXPECT_TRUE(navigator->isAnimating());
    EXPECT_TRUE(list->isVisible());
    clock.advanceBy(310);
    EXPECT_FALSE(navigator->isAnimating());
    EXPECT_EQ(navigator->topWidget(), list);
    EXPECT_EQ(list->text(), "scrolled");
}

TEST_F(RouterTest, RefreshSignalReRunsTheRedirect) {
    router->go("/page/3");
    clock.advanceBy(400);
    flag.on = false;
    emit flag.changed();
    EXPECT_EQ(router->currentLocation(), "/signin");
    EXPECT_EQ(topName(), "signin:");
    // Nothing changes when the redirect has nothing to say.
    emit flag.changed();
    EXPECT_EQ(builds.counts["signin"], 1);
}

TEST_F(RouterTest, UnknownLocationShowsTheErrorPage) {
    router->go("/nowhere/<b>x</b>");
    QWidget* top = router->rootNavigator()->topWidget();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->objectName(), "routerErrorPage");
    auto* detail = top->findChild<QLabel*>("routerErrorDetail");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->textFormat(), Qt::PlainText);
    EXPECT_EQ(router->rootNavigatorKey()->currentState(), router->rootNavigator());
}

TEST_F(RouterTest, FocusGoesToTheOpenedPageAndBackToItsOpener) {
    QApplication::setActiveWindow(&window);
    QWidget* home = router->shell()->branchNavigator(0)->topWidget();
    home->setFocus();
    ASSERT_EQ(window.focusWidget(), home);

    // A pushed page takes the focus: its first control Tab reaches, else the page itself.
    auto form = router->push("/form");
    QWidget* first = router->rootNavigator()->topWidget()->findChild<QWidget*>("first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(window.focusWidget(), first);
    // Back gives it to the control that held it.
    EXPECT_TRUE(router->pop());
    EXPECT_EQ(window.focusWidget(), home);

    // Also when the page slides in: at once, while the page below still shows.
    router->go("/page");
    Navigator* pages = router->shell()->branchNavigator(1);
    QWidget* list = pages->topWidget();
    list->setFocus();
    auto pushed = router->push("/page/5");
    EXPECT_EQ(window.focusWidget(), pages->topWidget());
    EXPECT_TRUE(list->isVisible());
    clock.advanceBy(310);
    router->pop();
    EXPECT_EQ(window.focusWidget(), list);
    clock.advanceBy(310);
    EXPECT_EQ(window.focusWidget(), list);

    // A page put over the focused one takes the focus; one opened while the focus is elsewhere leaves it.
    router->go("/page/6");
    EXPECT_EQ(window.focusWidget(), pages->topWidget());
    auto* outside = new QLineEdit(&window);
    window.layout()->addWidget(outside);
    outside->show();
    outside->setFocus();
    router->go("/page/7");
    EXPECT_EQ(window.focusWidget(), outside);
}

// A screen may rebuild its controls while covered (its data changed meanwhile): Back gives the focus to the
// control of the opener's name that replaced it, and to the page's first control when that name is not one
// control's alone.
TEST_F(RouterTest, BackFindsAnOpenerRebuiltWhileCovered) {
    QApplication::setActiveWindow(&window);
    QWidget* home = router->shell()->branchNavigator(0)->topWidget();
    for (const int namesakes : {1, 2}) {
        SCOPED_TRACE(namesakes);
        auto* opener = new QPushButton("Settings", home);
        opener->setObjectName("settings");
        opener->show();
        opener->setFocus();
        auto form = router->push("/form");
        delete opener;
        QList<QPushButton*> rebuilt;
        for (int i = 0; i < namesakes; ++i) {
            rebuilt << new QPushButton("Settings", home);
            rebuilt.back()->setObjectName("settings");
            rebuilt.back()->show();
        }
        EXPECT_TRUE(router->pop());
        QWidget* focused = window.focusWidget();
        if (namesakes == 1)
            EXPECT_EQ(focused, rebuilt.front());
        else
            EXPECT_TRUE(focused && focused->isVisible() && focused->objectName() != "settings");
        qDeleteAll(rebuilt);
    }
}

#include "router_test.moc"
