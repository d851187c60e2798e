#ifndef VELMORA_PLUGINS_WEBVIEW_ENGINE_SANDBOX_H_
#define VELMORA_PLUGINS_WEBVIEW_ENGINE_SANDBOX_H_

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vl::plugins {

// Whether the web engine would start with its sandbox off: the variable set to anything, the flag in the
// engine's extra flags, or the flag among the program's arguments after "--webEngineArgs".
inline bool webEngineSandboxOff(const QProcessEnvironment& environment, const QStringList& arguments) {
    const QString flag = QStringLiteral("--no-sandbox");
    if (environment.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
        return true;
    if (environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"))
            .split(QLatin1Char(' '), Qt::SkipEmptyParts)
            .contains(flag))
        return true;
    const qsizetype engineArgs = arguments.indexOf(QStringLiteral("--webEngineArgs"));
    return engineArgs >= 0 && arguments.indexOf(flag, engineArgs + 1) > engineArgs;
}

// The web engine ends the whole process, with no way to catch it, when it starts as root with its sandbox
// on: such a start must never be tried.
inline bool webEngineWouldAbort(unsigned effectiveUser, const QProcessEnvironment& environment,
                                const QStringList& arguments) {
    return effectiveUser == 0 && !webEngineSandboxOff(environment, arguments);
}

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_ENGINE_SANDBOX_H_
