// Uploads against the local dev services, whose API checks the sign-in before it reads a request's body.
#include "tests/support/dev_services_signin.h"
#include "app/api/meeting_note_api.h"
#include "app/config/platform_services.h"
#include "app/storage/token_storage.h"
#include "kit/prefs/prefs_store.h"
#include "tests/app/api/fake_secure_storage.h"

#include <QTemporaryDir>

namespace vl {
namespace {

class UploadLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(services.start()) << "the dev services did not start";
        ASSERT_TRUE(prefsDir.isValid());
        kit::prefs::PrefsStore::setSharedPath(prefsDir.filePath(QStringLiteral("prefs.json")));
        PlatformServices::setSecureStorage(&store);
        test::connectToDevServices(services, urls, std::make_shared<test::MemoryCookieStorage>());
        TokenStorage::instance().setAccessToken(std::nullopt);
        ASSERT_TRUE(test::signInToDevServices(container, QStringLiteral("owner@velmora.test")));
        appGlobals().sessionExpiredCallback = [this](std::optional<QString> reason) -> QCoro::Task<void> {
            expiries.append(reason.value_or(QStringLiteral("<none>")));
            co_return;
        };
    }
    void TearDown() override {
        appGlobals().sessionExpiredCallback = {};
        services.stop();
        resetApiClientsForTesting();
        setCookieJarForTesting(nullptr);
        PlatformServices::setSecureStorage(nullptr);
        TokenStorage::instance().setAccessToken(std::nullopt);
    }

    test::DevServices services;
    QTemporaryDir prefsDir;
    test::FakeSecureStorage store;
    std::optional<ScopedBaseUrlsForTesting> urls;
    kit::ProviderContainer container;
    QStringList expiries;
};

// The service refuses a chunk sent with a token it no longer takes before reading the chunk: each refusal reaches
// the client as such, and the chunk goes again at once with a refreshed token. Whether a refusal arrived before
// the upload ended is a race on loopback, so a recording's worth of chunks is sent.
TEST_F(UploadLiveTest, EveryChunkRefusedForItsTokenIsSentAgainAfterARefresh) {
    MeetingNoteApi api(apiClient());
    auto starting = api.start({}, {}, {});
    const std::int64_t note = test::await(std::move(starting));
    const QByteArray chunk(320000, '\x01'); // ten seconds of audio
    for (std::int64_t seq = 0; seq < 20; ++seq) {
        SCOPED_TRACE(seq);
        TokenStorage::instance().setAccessToken(QStringLiteral("no-longer-valid"));
        auto uploading = api.uploadChunk(chunk, note, 0, seq);
        std::optional<MeetingNoteChunkAnswer> answer;
        try {
            answer = test::await(std::move(uploading));
        } catch (const kit::http::HttpError& e) {
            ADD_FAILURE() << "the chunk failed with " << e.what();
        }
        EXPECT_TRUE(answer && answer->received);
        EXPECT_NE(TokenStorage::instance().accessToken().value_or(QString()), QStringLiteral("no-longer-valid"))
            << "no refresh";
    }
    EXPECT_TRUE(expiries.isEmpty());
}

} // namespace
} // namespace vl
