// Writes the program's icon as PNG files for the desktop entry: <folder>/<size>x<size>/velmora_mobile.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

#include "host/linux/badge_icon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2").arg(root).arg(size);
        if (!QDir().mkpath(folder) || !vl::host::drawAppIcon(size).save(folder + "/velmora_mobile.png")) {
            std::fprintf(stderr, "[icon_gen] write failure: %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
