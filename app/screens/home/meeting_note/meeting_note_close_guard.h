#pragma once

#include <functional>

class QWidget;

namespace vl {

class MeetingNoteRecordings;

// Asks before the window holding `root` closes while a recording holds audio that exists only in memory (the
// disk refused it and it is not uploaded yet): closing would lose it. When the app ends in order, however that came
// about, what the folder takes by then is kept there. Lives as long as `root`.
void guardWindowCloseForMeetingNotes(QWidget* root, MeetingNoteRecordings* recordings = nullptr);

// The app is told to end where nobody can answer (a signal of a logout, a shutdown or `kill`): the windows close
// without the question and the app ends as a window close ends it.
void endAppWithoutAsking();

// The desktop session asks the app to save before it may end. What is held in memory is tried into the folder; when
// some is still only in memory and `mayAsk` grants asking, the window-close question is asked and waited for. True
// when the session may end the app; after "close anyway" the windows close without asking again.
bool answerSessionSave(const std::function<bool()>& mayAsk);

} // namespace vl
