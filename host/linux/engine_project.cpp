#include "host/linux/engine_project.h"

#include <filesystem>
#include <system_error>

namespace vl::host {

namespace {

bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto byte = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t code = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

EngineProject EngineProject::fromDataFolder(const std::string& dataFolder, std::vector<std::string> arguments) {
    EngineProject project;
    project.assetsPath = dataFolder + "/assets";
    project.icuDataPath = dataFolder + "/icudtl.dat";
    project.appLibraryPath = dataFolder + "/app.so";
    project.arguments = std::move(arguments);
    return project;
}

std::vector<std::string> commandLineArgumentsUtf8(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        std::string argument = argv[i] ? argv[i] : "";
        arguments.push_back(isValidUtf8(argument) ? std::move(argument) : std::string());
    }
    return arguments;
}

std::string programFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::filesystem::current_path(error).string();
    return program.parent_path().string();
}

} // namespace vl::host
