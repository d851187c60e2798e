/*
 * Binds keyed list models to provider state and checks which row signals each new state causes.
 * State goes from a notifier or an async provider through bindKeyedList into the model, and a
 * ModelMirror attached to the model logs the signals and replays them on its own copy of the rows.
 * Each test attaches the mirror before it binds, so the first fill is logged too and the log has
 * to be cleared before the step under test.
 */
#include "kit/async/clock.h"
#include "kit/models/list_binding.h"
#include "kit/state/notifier.h"
#include "tests/kit/models/model_mirror.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vl::kit;
using vl::kit::testing::ModelMirror;

// Named, not anonymous: the coroutine frames built for these types must not have internal linkage.
namespace list_binding_test {

struct Chat {
    QString id;
    QString title;
    // Compares id and title together, so the same id with a new title is an unequal item under an
    // unchanged key. That is what lets "Alma" becoming "Alma K." show up as a change of a row
    // rather than a remove and an insert.
    bool operator==(const Chat&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Chat.
// A failed comparison then prints items as "a:Alma".
void PrintTo(const Chat& chat, std::ostream* out) { *out << chat.id.toStdString() << ':' << chat.title.toStdString(); }

using ChatModel = KeyedListModel<Chat>;

QString idOf(const Chat& chat) { return chat.id; }

std::unique_ptr<ChatModel> makeBindingModel() {
    return std::make_unique<ChatModel>(
        idOf, [](const Chat& chat, int role) { return role == Qt::DisplayRole ? QVariant(chat.title) : QVariant(); });
}

class ChatList : public Notifier<std::vector<Chat>> {
public:
    std::vector<Chat> build() override { return {{"a", "Alma"}, {"b", "Bo"}, {"c", "Cy"}}; }
};

struct Inbox {
    int unread = 0;
    std::vector<Chat> chats;
    bool operator==(const Inbox&) const = default;
};

class InboxController : public Notifier<Inbox> {
public:
    Inbox build() override { return {0, {{"a", "Alma"}}}; }
};

} // namespace list_binding_test

using namespace list_binding_test;

namespace {

TEST(ListBinding, ControllerChangesReachTheModelRowByRow) {
    const auto chats = makeNotifierProvider<ChatList>({"chats"});
    ProviderContainer container;
    auto model = makeBindingModel();
    ModelMirror<ChatModel> view(*model, idOf);
    Subscription binding = bindKeyedList(container, chats, *model);
    EXPECT_EQ(model->items(), (std::vector<Chat>{{"a", "Alma"}, {"b", "Bo"}, {"c", "Cy"}}));

    view.log.clear();
    // From a, b, c: b leaves row 1, giving a, c; c moves from row 1 to 0, giving c, a; d enters at
    // row 2; last, row 1 gets the new title of a. Each logged row number counts in the list as the
    // earlier steps left it.
    container.notifier(chats).setState({{"c", "Cy"}, {"a", "Alma K."}, {"d", "Dee"}});
    EXPECT_EQ(view.log, (QStringList{"remove 1-1", "move 1-1>0", "insert 2-2", "change 1-1"}));
    EXPECT_EQ(view.rows, model->items());
    EXPECT_EQ(model->items(), (std::vector<Chat>{{"c", "Cy"}, {"a", "Alma K."}, {"d", "Dee"}}));

    // The model may be deleted before the binding ends.
    model.reset();
    // The binding is still subscribed here, so this state reaches it with the model already gone.
    // The mirror hears nothing, as Qt drops a sender's connections when it is destroyed.
    container.notifier(chats).setState({});
    binding.reset();
}

TEST(ListBinding, SelectionHearsOnlyItsField) {
    const auto inbox = makeNotifierProvider<InboxController>({"inbox"});
    ProviderContainer container;
    auto model = makeBindingModel();
    ModelMirror<ChatModel> view(*model, idOf);
    Subscription binding = bindKeyedList(container, select(inbox, [](const Inbox& i) { return i.chats; }), *model);
    view.log.clear();

    // Only unread differs, so the selected chats equal the previous ones and no row signal may
    // follow.
    container.notifier(inbox).setState({5, {{"a", "Alma"}}});
    EXPECT_TRUE(view.log.isEmpty());
    container.notifier(inbox).setState({5, {{"a", "Alma"}, {"b", "Bo"}}});
    EXPECT_EQ(view.log, QStringList{"insert 1-1"});
    EXPECT_EQ(view.rows, model->items());
}

// Loading and failure leave the rows standing; each data arrives row by row.
TEST(ListBinding, LoadingListKeepsItsRowsWhileReloadingAndOnFailure) {
    VirtualClock clock;
    ScopedDefaultClock useClock(clock);
    auto answer = std::make_shared<std::vector<Chat>>(std::vector<Chat>{{"a", "Alma"}, {"b", "Bo"}});
    auto fail = std::make_shared<bool>(false);
    const auto chats = makeFutureProvider<std::vector<Chat>>([answer, fail](Ref) -> QCoro::Task<std::vector<Chat>> {
        // Both values are copied before the wait, so a load answers with what was set when it
        // began. The test therefore sets them before it invalidates the provider.
        const std::vector<Chat> reply = *answer;
        const bool failing = *fail;
        co_await delay(100);
        if (failing)
            throw std::runtime_error("service unreachable");
        co_return reply;
    });
    ProviderContainer container;
    auto model = makeBindingModel();
    ModelMirror<ChatModel> view(*model, idOf);
    Subscription binding = bindKeyedList(container, chats, *model);
    EXPECT_EQ(model->count(), 0);
    clock.advance(100);
    EXPECT_EQ(model->count(), 2);

    *fail = true;
    container.invalidate(chats);
    clock.advance(100);
    ASSERT_TRUE(container.read(chats).hasError());
    EXPECT_EQ(model->count(), 2);

    *fail = false;
    *answer = {{"b", "Bo"}, {"c", "Cy"}};
    container.invalidate(chats);
    view.log.clear();
    clock.advance(100);
    // The rows still standing are a, b from the first load. Going to b, c removes row 0 and
    // inserts at row 1, while b is kept without a signal of its own.
    EXPECT_EQ(view.log, (QStringList{"remove 0-0", "insert 1-1"}));
    EXPECT_EQ(view.rows, *answer);
}

} // namespace
