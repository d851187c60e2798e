#ifndef VELMORA_PLUGINS_WEBVIEW_GL_SHARE_CONTEXT_H_
#define VELMORA_PLUGINS_WEBVIEW_GL_SHARE_CONTEXT_H_

namespace vl::plugins {

// The web engine draws with OpenGL contexts shared with the widgets' through Qt's global share context.
// Qt makes that context with the application when asked beforehand, which loads the GL driver on every
// start; this makes it when the first web view needs it instead. Call it on the GUI thread before the
// web engine's libraries load and before any window has a GL context of its own. Returns whether a
// share context exists afterwards (it may still be invalid where the platform has no OpenGL).
bool ensureGlShareContext();

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_GL_SHARE_CONTEXT_H_
