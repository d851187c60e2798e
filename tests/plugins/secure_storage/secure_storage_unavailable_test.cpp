// Started with a session bus address that leads nowhere: the keyring cannot be reached.
#include <gtest/gtest.h>

#include "plugins/secure_storage/src/chunked_secure_storage.h"
#include "plugins/secure_storage/src/keychain_backend.h"
#include "tests/plugins/support/run_task.h"

namespace {

using vl::plugins::ChunkedSecureStorage;
using vl::plugins::KeychainBackend;
using vl::services::SecureStorageError;
using vl::test::runTask;

// Reaching the end of the loop means that all four operations gave a SecureStorageError of kind
// Unavailable.
TEST(SecureStorageUnavailableTest, EveryOperationFailsWithATypedError) {
    ChunkedSecureStorage storage(std::make_unique<KeychainBackend>(QStringLiteral("velmora")));
    const QString key = QStringLiteral("vltest-unavailable");
    // Each entry runs its coroutine to the end through runTask, which rethrows what the operation
    // threw, so the error surfaces in the try below.
    const std::function<void()> operations[] = {
        [&] { runTask(storage.read(key)); },
        [&] { runTask(storage.write(key, QStringLiteral("v"))); },
        [&] { runTask(storage.remove(key)); },
        [&] { runTask(storage.containsKey(key)); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            // ADD_FAILURE records the failure without leaving the loop, so the remaining
            // operations are still tried.
            ADD_FAILURE() << "the operation succeeded without a keyring";
        } catch (const SecureStorageError& e) {
            EXPECT_EQ(e.kind(), SecureStorageError::Kind::Unavailable) << e.what();
        }
    }
}

} // namespace
