/*
 * Reads transcription progress; total, queue position and remaining time are optional, so an
 * unknown value stays distinct from 0.
 */
#include "app/api/dto/meeting_stt_progress.h"

namespace vl {

MeetingSttProgress MeetingSttProgress::fromJson(const kit::JsonReader& json) {
    MeetingSttProgress progress;
    progress.done = json.integer("done");
    progress.total = json.optInteger("total");
    progress.queuePos = json.optInteger("queuePos");
    progress.etaSec = json.optInteger("etaSec");
    return progress;
}

} // namespace vl
