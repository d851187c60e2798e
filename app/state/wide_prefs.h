#pragma once

#include <QString>

#include <optional>

namespace vl {

// Desktop preferences that belong to the computer rather than the signed-in user.
struct WidePrefs {
    bool autoLogin = true;
    bool linkPreview = true;
    std::optional<QString> downloadDir; // none: the user's downloads folder

    // What readers use while the controller holds no value.
    static WidePrefs defaults() { return {}; }
    friend bool operator==(const WidePrefs&, const WidePrefs&) = default;
};

} // namespace vl
