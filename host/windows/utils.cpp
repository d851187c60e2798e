/*
 * Opens a debug console and converts UTF-16 text from Windows to UTF-8. CommandLineArgumentsUtf8
 * passes each argument through WideToUtf8, so one with invalid text stays in the list as an empty
 * string and the others keep their positions.
 */
#include "utils.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>

#include "velmora/engine.h"

void AttachDebugConsole() {
    // AllocConsole fails when the process already has a console; the streams then stay as they
    // are.
    if (!::AllocConsole())
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    VlEngineResyncOutputStreams();
}

std::vector<std::string> CommandLineArgumentsUtf8() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr)
        return {};
    std::vector<std::string> arguments;
    // The first argument is the program itself.
    for (int i = 1; i < argc; ++i)
        arguments.push_back(WideToUtf8(argv[i]));
    ::LocalFree(argv);
    return arguments;
}

std::string WideToUtf8(const wchar_t* utf16) {
    if (utf16 == nullptr)
        return {};
    // A length of -1 makes the count include the terminator: "é" measures 3, which leaves a length
    // of 2, while a failure gives 0 and so -1.
    const int withTerminator =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0, nullptr, nullptr);
    const int length = withTerminator - 1;
    if (length <= 0)
        return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    // The explicit input length leaves the terminator out, so the output fits `length` exactly.
    const int converted =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, static_cast<int>(std::wcslen(utf16)), utf8.data(),
                              length, nullptr, nullptr);
    if (converted == 0)
        return {};
    return utf8;
}
