#pragma once
// Objects as a library built without type information makes them (the web engine is one): dynamic_cast on
// such an object crashes, so tests hand them to the client's accessibility factories, filters and handlers.
#include <QString>

class QWidget;

namespace vl::test {

QWidget* makeForeignWidget(QWidget* parent = nullptr);

// The next query for the widget named `objectName` gets an accessible interface (role Client) of such a
// library; later queries go to the other factories again.
void giveForeignFaceOnce(const QString& objectName);

} // namespace vl::test
