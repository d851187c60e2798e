// The web engine ends the process, uncatchably, when it starts as root with its sandbox on: the factory
// refuses that start, says why, and never maps the engine.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QWidget>

#include "plugins/webview/src/engine_sandbox.h"
#include "plugins/webview/src/lazy_webview_factory.h"

namespace {

using vl::plugins::webEngineWouldAbort;

bool engineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// Starts from an empty environment, so variables of the test run do not leak into a case.
QProcessEnvironment environmentOf(const QList<std::pair<QString, QString>>& values) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : values)
        environment.insert(name, value);
    return environment;
}

TEST(WebEngineStart, OnlyRootWithTheSandboxOnIsRefused) {
    struct Case {
        const char* what;
        unsigned user;
        QList<std::pair<QString, QString>> environment;
        QStringList arguments;
        bool aborts;
    };
    const QString disable = QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX");
    const QString flags = QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS");
    const QStringList program{QStringLiteral("velmora_mobile")};
    // In these rows user 0 is refused unless the variable is set, the flag stands as a whole word
    // in the flags variable, or the flag follows --webEngineArgs among the arguments. So
    // --no-sandboxing does not count, and neither does --no-sandbox placed before --webEngineArgs.
    const Case cases[] = {
        {"a regular user", 1000, {}, program, false},
        {"root with nothing said", 0, {}, program, true},
        {"root with the variable", 0, {{disable, QStringLiteral("1")}}, program, false},
        {"root with the variable empty (the engine tests only that it is set)",
         0,
         {{disable, QString()}},
         program,
         false},
        {"root with the flag among others",
         0,
         {{flags, QStringLiteral("--disable-gpu  --no-sandbox")}},
         program,
         false},
        {"root with a flag that only starts the same", 0, {{flags, QStringLiteral("--no-sandboxing")}}, program, true},
        {"root with the flag for the engine", 0, {}, program + QStringList{"--webEngineArgs", "--no-sandbox"}, false},
        {"root with the flag before the engine's own",
         0,
         {},
         program + QStringList{"--no-sandbox", "--webEngineArgs"},
         true},
    };
    // The label is printed on a mismatch and names the row that failed.
    for (const Case& c : cases)
        EXPECT_EQ(webEngineWouldAbort(c.user, environmentOf(c.environment), c.arguments), c.aborts) << c.what;
}

TEST(WebEngineStart, TheFactoryRefusesRootWithTheSandboxOnAndSaysWhy) {
    // Either variable could switch the sandbox off, and then the refusal would not come, so both
    // are cleared before the factory is made.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The 0 stands for root, so the test need not run as root.
    vl::plugins::LazyWebViewFactory factory(0);
    // No reason is given until a create has been refused.
    EXPECT_EQ(factory.unavailable(), vl::services::WebViewUnavailable::None);
    QWidget parent;
    // The second try shows that a refusal repeats with the same reason.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(factory.create({}, &parent), nullptr);
        EXPECT_EQ(factory.unavailable(), vl::services::WebViewUnavailable::RootWithSandbox);
    }
    EXPECT_FALSE(engineMapped());
}

} // namespace
