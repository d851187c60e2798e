/*
 * Tests the finished program file from outside, by running it as a child process and by reading
 * its resources. RunProgram hands over a report path and engine switches as environment variables,
 * waits for the end and returns the exit code with the lines of the report. The resource tests map
 * the file as data or use the version functions, so they start nothing. Both kinds expect
 * velmora_mobile.exe in the same folder as the test program.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring ProgramPath() { return ProgramFolder() + L"velmora_mobile.exe"; }

struct ProgramRun {
    // Stays in place when the program could not be started, and matches neither of the exit codes
    // 0 and 1 that the tests expect.
    DWORD exitCode = 0xFFFFFFFF;
    std::vector<std::string> report;
};

// Starts the program with `arguments` and the given engine switches, and waits for it to end.
ProgramRun RunProgram(const std::wstring& arguments,
                      const std::vector<std::pair<const wchar_t*, const wchar_t*>>& env) {
    // GetTempFileNameW with 0 creates an empty file to reserve the name. It is deleted again
    // before the start, so a report exists only if the program wrote one.
    wchar_t reportPath[MAX_PATH];
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    ::GetTempFileNameW(folder, L"vlr", 0, reportPath);
    ::DeleteFileW(reportPath);

    ::SetEnvironmentVariableW(L"VL_TEST_ENGINE_REPORT", reportPath);
    // Set on this process because the child inherits its environment at creation. They are cleared
    // right after the start and before any return, so the next run does not see them.
    for (const auto& [name, value] : env)
        ::SetEnvironmentVariableW(name, value);

    // The quoted path comes first because the child takes it as its own name, and the quotes keep
    // a folder with spaces in one piece. CreateProcessW may write into this buffer, so it cannot
    // be a constant.
    std::wstring commandLine = L"\"" + ProgramPath() + L"\" " + arguments;
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION process{};
    ProgramRun run;
    const BOOL started = ::CreateProcessW(ProgramPath().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                          nullptr, ProgramFolder().c_str(), &startup, &process);
    for (const auto& [name, value] : env)
        ::SetEnvironmentVariableW(name, nullptr);
    ::SetEnvironmentVariableW(L"VL_TEST_ENGINE_REPORT", nullptr);
    if (!started) {
        // ADD_FAILURE records the failure and goes on. FAIL would not compile in a function that
        // returns a value.
        ADD_FAILURE() << "could not start the program: " << ::GetLastError();
        return run;
    }
    // A safety net against a hung program, not a timing expectation.
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 99);
        ADD_FAILURE() << "the program did not end";
    }
    ::GetExitCodeProcess(process.hProcess, &run.exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);

    // If the program wrote no report, the file does not open, the loop reads nothing and the
    // report stays empty.
    std::ifstream file(reportPath, std::ios::binary);
    for (std::string line; std::getline(file, line);)
        run.report.push_back(line);
    // Windows does not delete a file that is still open here, so the stream is closed first.
    file.close();
    ::DeleteFileW(reportPath);
    return run;
}

TEST(Program, HandsArgumentsToApplicationShowsWindowAndEndsWhenClosed) {
    // a, "b c" quoted, and an unpaired surrogate.
    const ProgramRun run = RunProgram(L"a \"b c\" \xD800", {{L"VL_TEST_ENGINE_CLOSE_AFTER_FRAME", L"1"}});
    EXPECT_EQ(run.exitCode, 0u);
    // argc leaves out the program's name. The unpaired surrogate has no UTF-8 form and arrives as
    // an empty argument, which still keeps its place in the count.
    const std::vector<std::string> expected = {"argc=3", "arg=a", "arg=b c", "arg=", "visible=1"};
    EXPECT_EQ(run.report, expected);
}

TEST(Program, EndsWithExitCodeOneWhenEngineCannotBeCreated) {
    const ProgramRun run = RunProgram(L"", {{L"VL_TEST_ENGINE_FAIL_CREATE", L"1"}});
    EXPECT_EQ(run.exitCode, 1u);
    // No report means that the run ended before an application was started.
    EXPECT_TRUE(run.report.empty());
}

// Resources of the program file, read without running it.
class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded as data, the file runs no code and needs none of its libraries.
        module_ =
            ::LoadLibraryExW(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { ::FreeLibrary(module_); }

    // Gives an empty string when the resource is missing. Otherwise it copies the bytes by length,
    // since they may contain zeros and the mapped memory goes away with the module.
    std::string Resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = ::FindResourceW(module_, name, type);
        if (found == nullptr)
            return {};
        const char* data = static_cast<const char*>(::LockResource(::LoadResource(module_, found)));
        return std::string(data, ::SizeofResource(module_, found));
    }
    HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, IconGroupHoldsSevenPngSizes) {
    const std::string group = Resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(101)); // RT_GROUP_ICON
    // Guards the read of the count at offset 4: the header is 6 bytes long and each entry takes
    // 14. Seven icons make 6 + 98 = 104 bytes.
    ASSERT_GE(group.size(), 6u);
    const auto count = *reinterpret_cast<const uint16_t*>(group.data() + 4);
    ASSERT_EQ(count, 7);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        const auto* entry = reinterpret_cast<const uint8_t*>(group.data() + 6 + 14 * i);
        // The width is stored in one byte, which cannot hold 256, so 0 stands for it.
        sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
        // The last two bytes of an entry are the id under which the picture itself is stored.
        const uint16_t id = *reinterpret_cast<const uint16_t*>(entry + 12);
        const std::string image = Resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(id)); // RT_ICON
        // A PNG file starts with one non-text byte followed by these three letters, hence the
        // offset of 1.
        EXPECT_EQ(image.substr(1, 3), "PNG") << "entry " << i;
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST_F(ProgramResources, VersionBlockNamesTheProgram) {
    const std::wstring path = ProgramPath();
    DWORD unused = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &unused);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(7, 0));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(2, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(7, 0));

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"FileVersion", L"1.2.0+7"},         {L"ProductVersion", L"1.2.0+7"},
        {L"FileDescription", L"Velmora"},     {L"ProductName", L"Velmora"},
        {L"InternalName", L"velmora_mobile"}, {L"OriginalFilename", L"velmora_mobile.exe"},
    };
    for (const auto& [name, expected] : strings) {
        // The eight hex digits are the language and code page of the string table and have to
        // match those in the resource. The value returned points into `block`, which must outlive
        // it.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
        wchar_t* value = nullptr;
        ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << "missing";
        EXPECT_STREQ(value, expected);
    }
}

TEST_F(ProgramResources, ManifestAsksForInvokerLevelAndPerMonitorDpiOnWindows10) {
    // The manifest is searched as plain text and not parsed. The angle brackets around
    // PerMonitorV2 demand that it is the element's whole content, so a list of several modes would
    // not match.
    const std::string manifest = Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1)); // RT_MANIFEST
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2<"), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

} // namespace
