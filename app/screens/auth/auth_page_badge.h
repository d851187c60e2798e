#pragma once

#include <QWidget>

namespace vl {

// A dark 36 x 36 rounded square with a white icon glyph, beside a page title; the same in both themes.
class AuthPageBadge : public QWidget {
    Q_OBJECT
public:
    explicit AuthPageBadge(char32_t icon, QWidget* parent = nullptr);

    char32_t icon() const { return icon_; }
    QSize sizeHint() const override { return {36 + 2 * kShadowMargin, 36 + 2 * kShadowMargin}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kShadowMargin = 8;
    char32_t icon_;
};

} // namespace vl
