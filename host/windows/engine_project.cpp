#include "engine_project.h"

EngineProject::EngineProject(const std::wstring& dataFolder)
    : assetsPath_(dataFolder + L"\\assets"),
      icuDataPath_(dataFolder + L"\\icudtl.dat"),
      appLibraryPath_(dataFolder + L"\\app.so") {}
