#pragma once

#include "kit/json/json_reader.h"

#include <boost/json/object.hpp>

#include <QString>

namespace vl {

// The answer to a view query, handed on whole to the tool page.
struct TorvelToolViewData {
    QString viewId;
    boost::json::object result;

    static TorvelToolViewData fromJson(const kit::JsonReader& json);
    friend bool operator==(const TorvelToolViewData&, const TorvelToolViewData&) = default;
};

} // namespace vl
