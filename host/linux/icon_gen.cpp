// Writes the program's icon as PNG files for the desktop entry: <folder>/<size>x<size>/velmora_mobile.png.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

#include "host/linux/badge_icon.h"

namespace {

int draw(int argc, char** argv, const QString& root) {
    QGuiApplication app(argc, argv);
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2").arg(root).arg(size);
        if (!QDir().mkpath(folder) || !vl::host::drawAppIcon(size).save(folder + "/velmora_mobile.png")) {
            std::fprintf(stderr, "[icon_gen] write failure: %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString root = QString::fromLocal8Bit(argv[1]);
    // Qt asks for a runtime folder even offscreen, and without one makes /tmp/runtime-<user>, which a build
    // leaves behind: a private one beside the output stands in while the icons are drawn.
    QString runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime = root + QStringLiteral("-runtime");
        if (!QDir().mkpath(runtime) ||
            !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            std::fprintf(stderr, "[icon_gen] write failure: %s\n", qPrintable(runtime));
            return 1;
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    const int drawn = draw(argc, argv, root);
    if (!runtime.isEmpty())
        QDir(runtime).removeRecursively();
    return drawn;
}
