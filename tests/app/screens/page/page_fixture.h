/*
 * Gives the page tests a container whose page, preference and layout services are in-memory fakes
 * that the test edits directly. The fakes answer through coroutines, so a test has to let the
 * event loop run, by waitFor or by awaiting, before it looks at the outcome. Setup installs the
 * services before it creates the container, and teardown drops the container before it takes them
 * away. Failure flags and stored data are read when an answer is made, so changing them affects
 * the next answer and not what was already delivered.
 */
#pragma once
// Page tests: fake page list, preference, layout and image services answering from memory, each able to
// fail or to hold its answer until a test lets it go.

#include "app/api/file_api.h"
#include "app/api/page_api.h"
#include "app/api/page_content_api.h"
#include "app/api/user_preference_api.h"
#include "app/images/auth_image.h"
#include "kit/json/json_reader.h"
#include "kit/state/provider_container.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/image_bytes.h"

#include <boost/json.hpp>

#include <QBuffer>
#include <QCoroTimer>
#include <QImage>
#include <QTest>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace vl::test {

// Holds answers until opened.
struct Gate {
    bool isOpen = true;
    // Polls once a millisecond while closed, so a test opens the gate just by setting isOpen and
    // the waiting call goes on soon after. An open gate lets the caller through without a wait.
    QCoro::Task<void> pass() {
        while (!isOpen)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
};

class FakePageApi : public PageApi {
public:
    QList<PageDto> pages;
    bool fail = false;
    int calls = 0;
    QCoro::Task<QList<PageDto>> list() override {
        // Counted before the wait and the failure check, so refused calls count as well.
        ++calls;
        // The short wait keeps the answer from arriving inside the call itself, which lets tests
        // see the loading state first.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail)
            throw std::runtime_error("pages refused");
        QList<PageDto> answer = pages;
        co_return answer;
    }
};

class FakePreferenceApi : public UserPreferenceApi {
public:
    UserPreferences stored;
    bool failLoad = false;
    Gate loadGate;
    int writes = 0;
    QCoro::Task<UserPreferences> getAll() override {
        auto waiting = loadGate.pass();
        co_await std::move(waiting);
        if (failLoad)
            throw std::runtime_error("preferences refused");
        UserPreferences answer = stored;
        co_return answer;
    }
    QCoro::Task<void> setKey(QString key, QString value) override {
        // Counting and storing happen without a suspension between them, so a test that has waited
        // for the count can read the stored value at once.
        ++writes;
        stored.insert(key, value);
        co_return;
    }
};

class FakeLayoutApi : public PageContentApi {
public:
    QHash<QString, QByteArray> layouts; // page id -> JSON of the answer's data
    bool fail = false;
    int calls = 0;
    QCoro::Task<PageLayoutContentDto> getLayout(QString pageId) override {
        ++calls;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail)
            throw std::runtime_error("layout refused");
        // A page id without an entry gets an empty widget list, not an error. To test a failure,
        // set fail.
        const QByteArray json = layouts.value(pageId, QByteArrayLiteral(R"({"widgets": []})"));
        const boost::json::value value = boost::json::parse(json.toStdString());
        co_return PageLayoutContentDto::fromJson(kit::JsonReader(value.as_object()));
    }
};

// SetUp does not install this one, so a test that needs pictures has to create and register it. An
// unknown address gives empty bytes.
class FakeFileApi : public FileApi {
public:
    QHash<QString, QByteArray> images;
    QStringList asked;
    bool fail = false;
    Gate gate;
    QCoro::Task<QByteArray> imageBytes(QString uri) override {
        asked << uri;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        auto waiting = gate.pass();
        co_await std::move(waiting);
        if (fail)
            throw std::runtime_error("image refused");
        QByteArray bytes = images.value(uri);
        co_return bytes;
    }
};

// A null parent or icon leaves that field untouched, so the page is a root or has no icon of its
// own. An empty name is kept as an empty string.
inline PageDto page(const char* id, const char* name, std::int64_t order, const char* parent = nullptr,
                    const char* icon = nullptr) {
    PageDto dto;
    dto.id = QString::fromUtf8(id);
    dto.name = QString::fromUtf8(name);
    dto.order = order;
    if (parent)
        dto.parentId = QString::fromUtf8(parent);
    if (icon)
        dto.icon = QString::fromUtf8(icon);
    return dto;
}

class PageTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        pages = std::make_shared<FakePageApi>();
        prefs = std::make_shared<FakePreferenceApi>();
        layouts = std::make_shared<FakeLayoutApi>();
        setPageApi(pages);
        setUserPreferenceApi(prefs);
        setPageContentApi(layouts);
        clearAuthImageCache();
        container = std::make_unique<kit::ProviderContainer>();
    }
    void TearDown() override {
        // The container goes first, while the fakes are still installed, so whatever it tears down
        // does not meet a service that has been set to null.
        container.reset();
        setPageApi(nullptr);
        setUserPreferenceApi(nullptr);
        setPageContentApi(nullptr);
        clearAuthImageCache();
        ScreenTest::TearDown();
    }

    template <class Pred>
    static bool waitFor(Pred pred, int ms = 3000) {
        // Runs the event loop while it polls, which the fakes' timers need in order to fire. It
        // returns false when the time is up, so callers have to check the result.
        return QTest::qWaitFor(pred, ms);
    }

    std::shared_ptr<FakePageApi> pages;
    std::shared_ptr<FakePreferenceApi> prefs;
    std::shared_ptr<FakeLayoutApi> layouts;
    std::unique_ptr<kit::ProviderContainer> container;
};

} // namespace vl::test
