#include <windows.h>
#include <objbase.h>

#include <cstdlib>

#include "engine_project.h"
#include "engine_window.h"
#include "utils.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    // Started from a console: write there. Under a debugger without one: open one.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent())
        AttachDebugConsole();

    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project(L"data");
    project.setEntrypointArguments(CommandLineArgumentsUtf8());

    EngineWindow window(project);
    if (!window.CreateTopLevel(L"Velmora", Win32Window::Point{10, 10}, Win32Window::Size{430, 880})) {
        return EXIT_FAILURE;
    }
    window.SetQuitOnClose(true);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    ::CoUninitialize();
    return EXIT_SUCCESS;
}
