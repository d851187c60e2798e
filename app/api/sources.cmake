# The cookie jar refuses Domain attributes that are public suffixes, with the system's list (libpsl).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VL_PSL REQUIRED IMPORTED_TARGET libpsl)
target_link_libraries(vl_app_core PUBLIC PkgConfig::VL_PSL)
