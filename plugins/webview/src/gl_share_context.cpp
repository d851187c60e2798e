#include "plugins/webview/src/gl_share_context.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

// Exported by QtGui without a public declaration; the web engine's own start-up sets it the same way.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace vl::plugins {
namespace {

QOpenGLContext* ownContext = nullptr;

void deleteOwnContext() {
    if (qt_gl_global_share_context() == ownContext)
        qt_gl_set_global_share_context(nullptr);
    delete ownContext;
    ownContext = nullptr;
}

} // namespace

bool ensureGlShareContext() {
    if (qt_gl_global_share_context() != nullptr)
        return true;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr || app->thread() != QThread::currentThread())
        return false;
    ownContext = new QOpenGLContext();
    ownContext->setFormat(QSurfaceFormat::defaultFormat());
    // Set even when creation fails, as Qt does: the web engine then falls back to software drawing.
    if (!ownContext->create())
        qInfo("[webview] GL share context failure: the web engine draws without OpenGL");
    qt_gl_set_global_share_context(ownContext);
    qAddPostRoutine(deleteOwnContext);
    return true;
}

} // namespace vl::plugins
