#pragma once
// A widget view placed as a page lists it: at the top of a scrolling column, the rest of the page empty.

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace vl::test {

inline QScrollArea* inPageList(QWidget* view, QWidget* parent = nullptr) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addWidget(view);
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

} // namespace vl::test
