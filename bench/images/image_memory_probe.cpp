// Memory held by many pictures decoded as views show them: 30 GIFs of a 1 x 1 frame on an 8192 x 4095
// screen in 40 px boxes, 30 PNGs of 460 x 72,944 fitted to their width and 30 covering 300 x 200 boxes, 30 small
// PNGs carrying 4 MiB of compressed text each, and two tall pictures on screen together painted in turn.
// Prints VmRSS (MiB) after each round, its peak (VmHWM), what the pictures hold and, for the last, the decodes.
#include "app/images/image_decoder.h"
#include "bench/support/proc_status.h"
#include "tests/support/png_text_chunk.h"

#include <QBuffer>
#include <QFile>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using vl::bench::statusMiB;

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

QByteArray smallPngWithText() {
    QImage image(200, 50, QImage::Format_RGB32);
    image.fill(qRgb(0x0E, 0xA5, 0xE9));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return vl::test::pngWithTextChunk(bytes, 4 * 1024 * 1024);
}

void report(const char* name) {
    std::printf("%-28s VmRSS %7.1f MiB  VmHWM %7.1f MiB  held by pictures %7.1f MiB\n", name, statusMiB("VmRSS:"),
                statusMiB("VmHWM:"), double(vl::ScaledPicture::heldBytes()) / (1024 * 1024));
    std::fflush(stdout);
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
    report(name);
}

// Two 460 x 40,000 pictures (70 MiB each decoded) whose views meet on screen, painted in turn ten times.
void onScreen(std::vector<std::unique_ptr<vl::ScaledPicture>>& held) {
    QScrollArea area;
    auto* page = new QWidget;
    page->resize(460, 80000);
    QWidget* views[] = {new QWidget(page), new QWidget(page)};
    views[0]->setGeometry(0, 0, 460, 40000);
    views[1]->setGeometry(0, 40000, 460, 40000);
    area.setWidget(page);
    area.resize(480, 300);
    area.show();
    area.verticalScrollBar()->setValue(40000 - 150);
    QImage tall(460, 40000, QImage::Format_RGB32);
    tall.fill(qRgb(0x0E, 0xA5, 0xE9));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tall.save(&buffer, "PNG");
    int decodes = 0;
    QObject scope;
    vl::ScaledPicture* pictures[2];
    for (int i = 0; i < 2; ++i) {
        pictures[i] = held.emplace_back(std::make_unique<vl::ScaledPicture>()).get();
        QObject::connect(pictures[i], &vl::ScaledPicture::changed, &scope, [&decodes] { ++decodes; });
        pictures[i]->setBytes(bytes);
    }
    for (int paint = 0; paint < 20; ++paint) {
        vl::ScaledPicture* picture = pictures[paint % 2];
        picture->show({460, 0}, Qt::KeepAspectRatio, views[paint % 2]);
        (void)QTest::qWaitFor([&] { return picture->decoded(); }, 600000);
    }
    report("+2 on screen, 20 paints");
    std::printf("%-28s decodes %d\n", "", decodes);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::printf("%-28s VmRSS %7.1f MiB\n", "start", statusMiB("VmRSS:"));
    std::vector<std::unique_ptr<vl::ScaledPicture>> held;
    round("30 GIF screens, 40 px", gifOnScreen(8192, 4095), {40, 40}, Qt::KeepAspectRatio, held);
    const QByteArray tall = tallPng();
    round("+30 tall PNGs, cover 300x200", tall, {300, 200}, Qt::KeepAspectRatioByExpanding, held);
    round("+30 tall PNGs, fit by width", tall, {460, 0}, Qt::KeepAspectRatio, held);
    round("+30 PNGs, 4 MiB text each", smallPngWithText(), {200, 0}, Qt::KeepAspectRatio, held);
    onScreen(held);
    return 0;
}
