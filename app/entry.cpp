// The application's exported entry: the engine calls it once its view is ready.
#include <QWidget>

#include "velmora/app_entry.h"

extern "C" __attribute__((visibility("default"))) void VlAppMain(vl::engine::AppHost* host, int argc,
                                                                  const char** argv) {
    (void)argc;  // the command line is not read
    (void)argv;
    auto* root = new QWidget();
    root->setObjectName("velmora_root");
    root->setAutoFillBackground(true);  // the window background until the screens arrive
    host->setRootWidget(root);
}
