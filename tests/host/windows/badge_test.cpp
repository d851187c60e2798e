/*
 * Checks how the Windows host turns badge calls into taskbar overlays and how the overlay icon is
 * drawn. `Call` sends an encoded method call through the test engine's messenger, and
 * RecordingSeams replaces the taskbar with a fake that records the window, description and pixels
 * of each overlay call. The fixture's window is created after the seams and destroyed before them,
 * so its whole life runs against the fake. The two icon tests at the end draw icons directly,
 * without a window.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "badge_icon.h"
#include "engine_project.h"
#include "engine_window.h"
#include "test_engine_hooks.h"
#include "test_support.h"
#include "velmora/codec/codec.h"

namespace {

using vl::codec::EncodableMap;
using vl::codec::EncodableValue;
using vl::codec::MethodResult;
using vl::host::test::IconPixels;
using vl::host::test::PumpMessages;
using vl::host::test::RecordingSeams;

// Written as 0xRRGGBB, the order of the pixels read back from a 32-bit bitmap, and not in the
// 0xBBGGRR order of a COLORREF.
constexpr uint32_t kDisc = 0xE53935;

// Tells three outcomes apart: no answer yet, an empty answer because no handler took the call, and
// an answer whose envelope was decoded into `result`.
struct Reply {
    bool arrived = false;
    bool missingHandler = false;
    MethodResult result;
};

// Sends a call the way the application does and returns the host's answer.
Reply Call(const std::string& method, const EncodableValue& arguments) {
    const std::vector<uint8_t> bytes = vl::codec::encodeMethodCall({method, arguments});
    Reply reply;
    VlMessengerSend(
        VlEngineGetMessenger(VlTestEngineLast()), "velmora/app_badge", bytes.data(), bytes.size(),
        [](const uint8_t* data, size_t size, void* target) {
            auto& out = *static_cast<Reply*>(target);
            out.arrived = true;
            // Without data there is no envelope to decode, so `result` keeps its default and must
            // not be read as an answer.
            if (data == nullptr) {
                out.missingHandler = true;
                return;
            }
            out.result = vl::codec::decodeEnvelope(data, size);
        },
        &reply);
    // Returned without pumping messages: the tests count on the engine answering before the send
    // returns. The callback writes into this local, so an answer must not come later.
    return reply;
}

// Takes an encoded value so that a 64-bit number or a text can be placed under the right key.
EncodableValue CountArgument(EncodableValue count) {
    EncodableMap map;
    map.set(EncodableValue("count"), std::move(count));
    return map;
}

// Counts opaque pixels with all three channels above 0xC0, which lets slightly blended edges of
// the text count too. The disc colour is not counted: its red 0xE5 passes, but its green 0x39 does
// not.
int WhitePixels(const IconPixels& icon) {
    int white = 0;
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            const uint32_t c = icon.colourAt(x, y);
            if (!icon.transparentAt(x, y) && (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0) {
                ++white;
            }
        }
    }
    return white;
}

class BadgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<EngineWindow>(EngineProject(L"data"));
        ASSERT_TRUE(window_->CreateTopLevel(L"Velmora", {10, 10}, {430, 880}));
        PumpMessages();
    }
    void TearDown() override {
        // The window goes while the seams are still in place, so its release of the taskbar
        // reaches the fake. The pump then clears messages left in the queue.
        window_.reset();
        PumpMessages();
    }
    // Declared before the window so that it is destroyed after it, even if TearDown did not run to
    // its end.
    RecordingSeams seams_;
    std::unique_ptr<EngineWindow> window_;
};

// An empty overlay text with no icon means a call that takes the overlay away. That differs from
// nullopt, where the taskbar must not be called.
struct BadgeCase {
    const char* name;
    std::string method;
    EncodableValue arguments;
    MethodResult::Kind answer;
    std::optional<std::wstring> overlay; // description of the overlay set; none when no overlay call
    bool hasIcon;
};

// Arguments that hold no int32 count act like a count of 0. 5000000000 is above the int32 limit of
// 2147483647; cut to 32 bits it would become 705032704 and show an icon, so this case proves that
// it is not cut.
TEST_F(BadgeTest, HandlerAnswersAndSetsOverlayForEachKindOfCall) {
    const BadgeCase cases[] = {
        {"zero removes", "set", CountArgument(int32_t{0}), MethodResult::Kind::Success, L"", false},
        {"one", "set", CountArgument(int32_t{1}), MethodResult::Kind::Success, L"Unread 1", true},
        {"nine", "set", CountArgument(int32_t{9}), MethodResult::Kind::Success, L"Unread 9", true},
        {"ten", "set", CountArgument(int32_t{10}), MethodResult::Kind::Success, L"Unread 10", true},
        {"large", "set", CountArgument(int32_t{12345}), MethodResult::Kind::Success, L"Unread 12345", true},
        {"needs 64 bits", "set", CountArgument(int64_t{5000000000}), MethodResult::Kind::Success, L"", false},
        {"text", "set", CountArgument("3"), MethodResult::Kind::Success, L"", false},
        {"no map", "set", EncodableValue(int32_t{3}), MethodResult::Kind::Success, L"", false},
        {"no argument", "set", EncodableValue(), MethodResult::Kind::Success, L"", false},
        {"other method", "clear", CountArgument(int32_t{4}), MethodResult::Kind::NotImplemented, std::nullopt, false},
    };
    for (const BadgeCase& badge : cases) {
        SCOPED_TRACE(badge.name);
        // Emptied for each case, so that exactly one recorded call can be expected and index 0
        // belongs to this case.
        seams_.taskbar.overlays.clear();
        const Reply reply = Call(badge.method, badge.arguments);
        ASSERT_TRUE(reply.arrived);
        ASSERT_FALSE(reply.missingHandler);
        EXPECT_EQ(reply.result.kind, badge.answer);
        if (badge.answer == MethodResult::Kind::Success) {
            EXPECT_TRUE(reply.result.value.isNull());
        }

        if (!badge.overlay) {
            EXPECT_TRUE(seams_.taskbar.overlays.empty());
            continue;
        }
        ASSERT_EQ(seams_.taskbar.overlays.size(), 1u);
        EXPECT_EQ(seams_.taskbar.overlays[0].window, window_->GetHandle());
        EXPECT_EQ(seams_.taskbar.overlays[0].description, *badge.overlay);
        EXPECT_EQ(seams_.taskbar.overlays[0].hasIcon, badge.hasIcon);
    }
    // Nine of the ten cases are set calls, so a count of 1 shows that the interface is kept
    // between them.
    EXPECT_EQ(seams_.taskbarCreations, 1) << "one taskbar interface for the window's life";
    EXPECT_EQ(seams_.taskbar.hrInitCalls, 1);
}

// Windows sends this registered message when the window's taskbar button is made, for example
// after Explorer restarts, and the new button has no overlay. The host has to set it again from
// the count it kept, here 7, without a new call from the application.
TEST_F(BadgeTest, OverlayComesBackWhenTaskbarButtonIsCreatedAgain) {
    ASSERT_EQ(Call("set", CountArgument(int32_t{7})).result.kind, MethodResult::Kind::Success);
    Call("other", EncodableValue()); // leaves the count alone
    seams_.taskbar.overlays.clear();

    ::SendMessageW(window_->GetHandle(), ::RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    ASSERT_EQ(seams_.taskbar.overlays.size(), 1u);
    EXPECT_EQ(seams_.taskbar.overlays[0].description, L"Unread 7");
    EXPECT_TRUE(seams_.taskbar.overlays[0].hasIcon);
}

TEST_F(BadgeTest, MissingTaskbarIsSilentAndRetriedOnNextSet) {
    // Three attempts with the same count of 2. The first cannot create the taskbar, the second
    // creates it but fails to initialise it, and the third succeeds, which makes three creations.
    // An unchanged count must therefore not stop the host from trying again.
    seams_.taskbarFailuresLeft = 1;
    const Reply first = Call("set", CountArgument(int32_t{2}));
    EXPECT_EQ(first.result.kind, MethodResult::Kind::Success) << "the channel always answers set";
    EXPECT_TRUE(seams_.taskbar.overlays.empty());

    seams_.taskbar.hrInitResult = E_FAIL;
    Call("set", CountArgument(int32_t{2}));
    EXPECT_TRUE(seams_.taskbar.overlays.empty());
    EXPECT_EQ(seams_.taskbar.references, 1u) << "an interface that failed to initialise is released";

    seams_.taskbar.hrInitResult = S_OK;
    Call("set", CountArgument(int32_t{2}));
    ASSERT_EQ(seams_.taskbar.overlays.size(), 1u);
    EXPECT_EQ(seams_.taskbar.overlays[0].description, L"Unread 2");
    EXPECT_EQ(seams_.taskbarCreations, 3);
}

TEST_F(BadgeTest, OverlayIconIsRedDiscWithWhiteText) {
    // Covers both text widths: one digit for 9 and two characters for 10.
    for (int32_t count : {9, 10}) {
        SCOPED_TRACE(count);
        seams_.taskbar.overlays.clear();
        Call("set", CountArgument(count));
        ASSERT_EQ(seams_.taskbar.overlays.size(), 1u);
        const IconPixels& icon = seams_.taskbar.overlays[0].icon;
        ASSERT_EQ(icon.width, 16);
        ASSERT_EQ(icon.height, 16);
        // The corners of the 16 by 16 square lie outside the disc and must let the taskbar button
        // show through.
        for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) {
            EXPECT_TRUE(icon.transparentAt(x, y)) << x << "," << y;
        }
        // Points near the top, left and bottom rim, inside the disc but clear of the text, so they
        // show the plain disc colour.
        for (auto [x, y] : {std::pair{8, 1}, {1, 8}, {8, 14}}) {
            EXPECT_FALSE(icon.transparentAt(x, y)) << x << "," << y;
            EXPECT_EQ(icon.colourAt(x, y), kDisc) << x << "," << y;
        }
        EXPECT_GE(WhitePixels(icon), 4) << "the number is drawn in white";
    }
}

TEST(BadgeIcon, TextDiffersBetweenDigitAndNinePlus) {
    HICON nine = CreateBadgeIcon(9);
    HICON ten = CreateBadgeIcon(10);
    HICON hundred = CreateBadgeIcon(100);
    const IconPixels a = vl::host::test::ReadIcon(nine);
    const IconPixels b = vl::host::test::ReadIcon(ten);
    const IconPixels c = vl::host::test::ReadIcon(hundred);
    EXPECT_NE(a.colour, b.colour);
    EXPECT_EQ(b.colour, c.colour) << "every count above nine shows 9+";
    ::DestroyIcon(nine);
    ::DestroyIcon(ten);
    ::DestroyIcon(hundred);
}

// Each update draws a fresh icon; an object deleted while selected into the memory context is never freed.
TEST(BadgeIcon, DeletesNothingStillSelectedIntoItsContext) {
    // Has to exist before the first icon is drawn, because the hooks count and check only what
    // passes through them.
    RecordingSeams seams;
    for (int count = 1; count <= 50; ++count) {
        HICON icon = CreateBadgeIcon(count);
        ASSERT_NE(icon, nullptr);
        ::DestroyIcon(icon);
    }
    // 50 icons with 4 deletions each make 200. The DestroyIcon call in the loop is not among them,
    // as it does not go through the delete hook.
    EXPECT_EQ(seams.deletions, 50 * 4) << "font, brush and both bitmaps each time";
    EXPECT_TRUE(seams.deletedWhileSelected.empty()) << seams.deletedWhileSelected.size() << " leaked objects";
}

} // namespace
