// Where the engine finds the application: three paths below one data folder and the entry-point arguments.
#ifndef VELMORA_HOST_WINDOWS_ENGINE_PROJECT_H_
#define VELMORA_HOST_WINDOWS_ENGINE_PROJECT_H_

#include <string>
#include <vector>

class EngineProject {
public:
    explicit EngineProject(const std::wstring& dataFolder);

    const std::wstring& assetsPath() const { return assetsPath_; }
    const std::wstring& icuDataPath() const { return icuDataPath_; }
    const std::wstring& appLibraryPath() const { return appLibraryPath_; }
    const std::vector<std::string>& entrypointArguments() const { return entrypointArguments_; }
    void setEntrypointArguments(std::vector<std::string> arguments) { entrypointArguments_ = std::move(arguments); }

private:
    std::wstring assetsPath_;
    std::wstring icuDataPath_;
    std::wstring appLibraryPath_;
    std::vector<std::string> entrypointArguments_;
};

#endif // VELMORA_HOST_WINDOWS_ENGINE_PROJECT_H_
