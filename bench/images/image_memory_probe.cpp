// Memory held by many pictures decoded as views show them: 30 GIFs of a 1 x 1 frame on an 8192 x 4095
// screen in 40 px boxes, 30 PNGs of 460 x 72,944 fitted to their width and 30 covering 300 x 200 boxes.
// Prints VmRSS (MiB) after each round, its peak (VmHWM) and what the pictures hold.
#include "app/images/image_decoder.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

double statusMiB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

QByteArray gifOnScreen(int width, int height) {
    QByteArray gif("GIF89a");
    const auto word = [&gif](int value) {
        gif.append(char(value & 0xFF));
        gif.append(char((value >> 8) & 0xFF));
    };
    word(width);
    word(height);
    gif.append(QByteArray::fromHex("800000000000FFFFFF"));
    gif.append(char(0x2C));
    word(0);
    word(0);
    word(1);
    word(1);
    gif.append(QByteArray::fromHex("000202440100"));
    gif.append(char(0x3B));
    return gif;
}

QByteArray tallPng() {
    QImage image(460, 72944, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0x0E, 0xA5, 0xE9)});
    image.fill(1u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void round(const char* name, const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode,
           std::vector<std::unique_ptr<vl::ScaledPicture>>& held) {
    // Each decode ends once; a picture may have let its image go again by the time the last one ends.
    int ended = 0;
    QObject scope; // the counting ends with the round
    for (int i = 0; i < 30; ++i) {
        auto& picture = held.emplace_back(std::make_unique<vl::ScaledPicture>());
        QObject::connect(picture.get(), &vl::ScaledPicture::changed, &scope, [&ended] { ++ended; });
        picture->setBytes(bytes);
        picture->show(box, mode);
    }
    (void)QTest::qWaitFor([&] { return ended == 30; }, 600000);
    std::printf("%-28s VmRSS %7.1f MiB  VmHWM %7.1f MiB  held by pictures %7.1f MiB\n", name, statusMiB("VmRSS:"),
                statusMiB("VmHWM:"), double(vl::ScaledPicture::heldBytes()) / (1024 * 1024));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::printf("%-28s VmRSS %7.1f MiB\n", "start", statusMiB("VmRSS:"));
    std::vector<std::unique_ptr<vl::ScaledPicture>> held;
    round("30 GIF screens, 40 px", gifOnScreen(8192, 4095), {40, 40}, Qt::KeepAspectRatio, held);
    const QByteArray tall = tallPng();
    round("+30 tall PNGs, cover 300x200", tall, {300, 200}, Qt::KeepAspectRatioByExpanding, held);
    round("+30 tall PNGs, fit by width", tall, {460, 0}, Qt::KeepAspectRatio, held);
    return 0;
}
