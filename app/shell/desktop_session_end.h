#pragma once

#include <chrono>

namespace vl {

// The desktop session ending the app goes the window-close way. SIGTERM, SIGHUP and SIGINT (a logout, a shutdown,
// `kill`, the terminal going away, Ctrl-C in it) end it in order without a question, as a window close answered
// "close anyway" does. Signals that come together are one request: while that end is under way a further SIGTERM or
// SIGHUP, and a first Ctrl-C, are swallowed (a session's scope sends SIGTERM and SIGHUP at once, a closed terminal
// SIGHUP twice). A second Ctrl-C ends the process at once by SIGINT, and an end still running `bound` after the first
// signal ends it at once by that first signal. A SIGINT or SIGHUP ignored from the start (`nohup`, the background of
// a script) stays ignored. The session manager's request to save asks the window-close question where the session
// lets the app ask, and cancels the logout on the answer that keeps the audio. Once per process; later calls do
// nothing.
void endWithTheDesktopSession(std::chrono::seconds bound = std::chrono::seconds(30));

} // namespace vl
