/*
 * Checks that clearing the tokens drops the access token held in memory and the refresh token in
 * secure storage, including when the storage fails. Both tests work on the TokenStorage singleton
 * with a fake store on the stack, so the fake is installed first and taken out again before it
 * goes out of scope.
 */
#include <gtest/gtest.h>

#include "app/config/platform_services.h"
#include "app/storage/token_storage.h"
#include "tests/app/api/fake_secure_storage.h"
#include "tests/support/await.h"

using namespace vl;

TEST(TokenStorage, ClearTokensForgetsTheTokenAndDeletesTheStoredRefreshToken) {
    test::FakeSecureStorage store;
    store.entries.insert("refresh_token", "old");
    store.entries.insert("cookie_.index", "[]");
    PlatformServices::setSecureStorage(&store);
    TokenStorage::instance().setAccessToken(QStringLiteral("abc"));

    test::await(TokenStorage::instance().clearTokens());

    EXPECT_FALSE(TokenStorage::instance().accessToken());
    EXPECT_FALSE(store.entries.contains("refresh_token"));
    EXPECT_TRUE(store.entries.contains("cookie_.index")) << "the cookie jar is not touched";
    // Deleting an absent entry is no error.
    EXPECT_NO_THROW(test::await(TokenStorage::instance().clearTokens()));
    PlatformServices::setSecureStorage(nullptr);
}

TEST(TokenStorage, StoreFailureReachesTheCallerWithTheTokenAlreadyGone) {
    test::FakeSecureStorage store;
    store.failing = true;
    PlatformServices::setSecureStorage(&store);
    TokenStorage::instance().setAccessToken(QStringLiteral("abc"));

    EXPECT_THROW(test::await(TokenStorage::instance().clearTokens()), services::SecureStorageError);
    // The error does not bring the access token back: a caller that catches it is already without
    // a token.
    EXPECT_FALSE(TokenStorage::instance().accessToken());
    PlatformServices::setSecureStorage(nullptr);
}
