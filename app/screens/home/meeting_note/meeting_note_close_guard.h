#pragma once

class QWidget;

namespace vl {

class MeetingNoteRecordings;

// Asks before the window holding `root` closes while a recording holds audio that exists only in memory (the
// disk refused it and it is not uploaded yet): closing would lose it. Lives as long as `root`.
void guardWindowCloseForMeetingNotes(QWidget* root, MeetingNoteRecordings* recordings = nullptr);

} // namespace vl
