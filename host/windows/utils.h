// Console and text helpers of the Windows host.
#ifndef VELMORA_HOST_WINDOWS_UTILS_H_
#define VELMORA_HOST_WINDOWS_UTILS_H_

#include <string>
#include <vector>

// Opens a new console for this process and points the standard streams at it.
void AttachDebugConsole();

// The process's command-line arguments without the program name, as UTF-8.
std::vector<std::string> CommandLineArgumentsUtf8();

// UTF-16 to UTF-8; null, empty and invalid text (an unpaired surrogate) all give "".
std::string WideToUtf8(const wchar_t* utf16);

#endif // VELMORA_HOST_WINDOWS_UTILS_H_
