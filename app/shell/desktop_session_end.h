#pragma once

namespace vl {

// The desktop session ending the app goes the window-close way. SIGTERM, SIGHUP and SIGINT (a logout, a shutdown,
// `kill`, the terminal going away, Ctrl-C in it) end it in order without a question, as a window close answered
// "close anyway" does; a second of them while that end is under way ends the process at once, by that signal. A
// SIGINT ignored from the start stays ignored. The session manager's request to save asks the window-close question
// where the session lets the app ask, and cancels the logout on the answer that keeps the audio. Once per process;
// later calls do nothing.
void endWithTheDesktopSession();

} // namespace vl
