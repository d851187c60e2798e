// A stand-in application: shows a labelled root and records what the engine handed it.
#include <QLabel>
#include <QStringList>
#include <QVariant>

#include <cstdio>
#include <cstdlib>

#include "velmora/app_entry.h"

// The entry has C linkage and default visibility so that it can be found by its plain name in the
// loaded library.
extern "C" __attribute__((visibility("default"))) void VlAppMain(vl::engine::AppHost* host, int argc,
                                                                 const char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    // Printing is opt-in through the environment, for runs where the arguments can only be
    // observed from outside the process.
    if (std::getenv("VL_TEST_APP_PRINT_ARGS") != nullptr) {
        for (int i = 0; i < argc; ++i)
            std::fprintf(stderr, "arg: %s\n", argv[i]);
        std::fflush(stderr);
    }
    auto* root = new QLabel(QStringLiteral("test root"));
    root->setObjectName(QStringLiteral("test_root"));
    root->setProperty("vl_arguments", arguments);
    // Looked up while the entry runs, so true proves that the plug-in had published its service
    // before that.
    root->setProperty("vl_service_seen", host->service("test.service") != nullptr);
    root->setProperty("vl_assets", QString::fromUtf8(host->assetsPath()));
    root->setProperty("vl_engine_matches",
                      host->engine() != nullptr && VlEngineGetMessenger(host->engine()) == host->messenger());
    // Set last, so the properties are already complete when a test first finds the root.
    host->setRootWidget(root);
}
