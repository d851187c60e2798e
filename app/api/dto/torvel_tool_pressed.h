#pragma once

#include "kit/json/json_reader.h"

#include <boost/json/object.hpp>

#include <QString>

namespace vl {

// The record a press saved: when, and where ({"kind": "none"} when no place came back).
struct TorvelToolPressed {
    QString recordedAt;
    boost::json::object place;

    static TorvelToolPressed fromJson(const kit::JsonReader& json);
    friend bool operator==(const TorvelToolPressed&, const TorvelToolPressed&) = default;
};

} // namespace vl
