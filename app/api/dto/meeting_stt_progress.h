#pragma once

#include "kit/json/json_reader.h"

#include <cstdint>
#include <optional>

namespace vl {

// How far the transcription of a meeting note has come.
struct MeetingSttProgress {
    std::int64_t done = 0;
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> queuePos;
    std::optional<std::int64_t> etaSec;

    static MeetingSttProgress fromJson(const kit::JsonReader& json);
    friend bool operator==(const MeetingSttProgress&, const MeetingSttProgress&) = default;
};

} // namespace vl
