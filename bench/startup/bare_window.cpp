// The yardstick for the start-up probe: a plain Qt Widgets window of the client's size with a few
// ordinary controls, reporting its first frame exactly as the client does.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "bench/startup/first_frame_report.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Sign in")));
    auto* email = new QLineEdit();
    email->setPlaceholderText(QStringLiteral("E-mail"));
    layout->addWidget(email);
    auto* password = new QLineEdit();
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password);
    layout->addWidget(new QPushButton(QStringLiteral("Continue")));
    layout->addStretch();
    window.move(10, 10);
    window.resize(430, 880);
    window.show();
    // The expose comes from the display server, so watching from here on misses nothing.
    if (qEnvironmentVariable("VL_REPORT_FIRST_FRAME") == QLatin1String("1"))
        new vl::bench::FirstFrameReport(window.windowHandle());
    return app.exec();
}
