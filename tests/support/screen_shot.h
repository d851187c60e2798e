#pragma once
// Saving what a widget looks like, for the eye: tests write PNGs under the test output folder
// (VL_TEST_OUTPUT), and nothing when it is unset.

#include <QApplication>
#include <QDir>
#include <QString>
#include <QWidget>

namespace vl::test {

// Saves `widget` as <folder>/<name>.png under the test output folder.
inline void saveShot(QWidget& widget, const QString& name, const QString& folder = QStringLiteral("screens")) {
    const QString out = qEnvironmentVariable("VL_TEST_OUTPUT");
    if (out.isEmpty())
        return;
    const QString dir = QDir(out).filePath(folder);
    QDir().mkpath(dir);
    QApplication::processEvents();
    widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace vl::test
