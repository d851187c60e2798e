/*
 * Checks AsyncValue as loading, data or error, and as a reload that still carries the earlier
 * result. `render` passes a value through `when`, so the tests see which branch each state
 * selects, next to the direct accessors.
 */
#include "kit/async/async_value.h"

#include <gtest/gtest.h>

#include <stdexcept>

using vl::kit::AsyncValue;

namespace {

struct NotFound : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QString render(const AsyncValue<int>& v) {
    return v.when([](const int& n) { return QString::number(n); },
                  [](std::exception_ptr e) { return QStringLiteral("error ") + vl::kit::exceptionText(e); },
                  [] { return QStringLiteral("loading"); });
}

TEST(AsyncValue, ThreeForms) {
    const auto loading = AsyncValue<int>::loading();
    EXPECT_TRUE(loading.isLoading());
    EXPECT_FALSE(loading.hasValue());
    EXPECT_EQ(loading.valueOrNull(), nullptr);
    // Reading a value that is not there throws: logic_error while loading, the stored exception
    // itself after an error.
    EXPECT_THROW(loading.value(), std::logic_error);
    EXPECT_EQ(render(loading), "loading");

    const auto data = AsyncValue<int>::data(3);
    EXPECT_EQ(data.value(), 3);
    EXPECT_EQ(render(data), "3");

    const auto error = AsyncValue<int>::error(NotFound("gone"));
    EXPECT_TRUE(error.hasError());
    EXPECT_TRUE(error.errorIs<NotFound>());
    EXPECT_TRUE(error.errorIs<std::runtime_error>());
    // Matching works as a catch clause would: the exact type and its base match, an unrelated
    // branch of the hierarchy does not.
    EXPECT_FALSE(error.errorIs<std::logic_error>());
    EXPECT_EQ(error.errorText(), "gone");
    EXPECT_THROW(error.value(), NotFound);
    EXPECT_EQ(render(error), "error gone");
}

TEST(AsyncValue, ReloadKeepsThePreviousDataOrError) {
    const auto reloadingData = AsyncValue<int>::data(3).toLoading();
    EXPECT_TRUE(reloadingData.isLoading());
    EXPECT_TRUE(reloadingData.isReloading());
    EXPECT_EQ(*reloadingData.valueOrNull(), 3);
    EXPECT_EQ(render(reloadingData), "loading");
    // `when` reports a reload as loading, while this variant picks the data branch and returns 3
    // instead of 0.
    EXPECT_EQ(reloadingData.whenKeepingPrevious([](const int& n) { return n; }, [](std::exception_ptr) { return -1; },
                                                [] { return 0; }),
              3);

    const auto reloadingError = AsyncValue<int>::error(NotFound("gone")).toLoading();
    EXPECT_TRUE(reloadingError.isLoading());
    EXPECT_TRUE(reloadingError.errorIs<NotFound>());
    EXPECT_EQ(reloadingError.errorText(), "gone");

    EXPECT_FALSE(AsyncValue<int>::loading().isReloading());
    EXPECT_EQ(AsyncValue<int>::data(3), AsyncValue<int>::data(3));
    // Equality covers the loading state too, so equal data is not enough.
    EXPECT_NE(AsyncValue<int>::data(3), AsyncValue<int>::data(3).toLoading());
}

TEST(AsyncValue, ErrorWithoutExceptionStillReportsAnError) {
    // A null exception pointer must still count as an error and give some text to show.
    const auto error = AsyncValue<int>::error(std::exception_ptr());
    EXPECT_TRUE(error.hasError());
    EXPECT_FALSE(error.errorText().isEmpty());
}

} // namespace
