# Shared build helpers: warnings, precompiled headers, tests.

function(vl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  # In a batch every source but the first reads as an included header, so a file-local type used by a
  # file-local class would be reported as if a header leaked it.
  if(VL_UNITY)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# With VL_PCH, two precompiled headers for the whole tree: one for libraries (position-independent code) and
# one for test programs (position-independent executables), each built once and reused by every target of
# its kind rather than one per target.
set(VL_PCH_HEADERS <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets>)
function(vl_pch_targets)
  if(NOT VL_PCH OR TARGET vl_pch_lib)
    return()
  endif()
  set(anchor ${CMAKE_BINARY_DIR}/vl_pch_anchor.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// Anchors the shared precompiled header.\n")
  add_library(vl_pch_lib STATIC ${anchor})
  target_link_libraries(vl_pch_lib PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
  target_precompile_headers(vl_pch_lib PRIVATE ${VL_PCH_HEADERS})
  vl_warnings(vl_pch_lib)
  if(VL_BUILD_TESTS)
    set(main ${CMAKE_BINARY_DIR}/vl_pch_test_main.cpp)
    file(CONFIGURE OUTPUT ${main} CONTENT "// Anchors the test programs' precompiled header.\nint main() { return 0; }\n")
    add_executable(vl_pch_test ${main})
    target_link_libraries(vl_pch_test PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets GTest::gtest GTest::gmock)
    target_precompile_headers(vl_pch_test PRIVATE ${VL_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
    vl_warnings(vl_pch_test)
  endif()
endfunction()

# A Qt-using target: warnings and the shared precompiled Qt headers (executables outside tests have none).
function(vl_qt_defaults target)
  vl_warnings(${target})
  get_target_property(type ${target} TYPE)
  if(VL_PCH AND NOT type STREQUAL "EXECUTABLE")
    vl_pch_targets()
    target_precompile_headers(${target} REUSE_FROM vl_pch_lib)
    # The compiler takes the shared header only where Qt's module macros read as they did when it was made.
    target_compile_definitions(${target} PRIVATE QT_GUI_LIB QT_WIDGETS_LIB)
  endif()
endfunction()

function(vl_add_subdirectory_if_present dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endfunction()

# VL_SKIP: folders (relative to the source root) to leave out of a local build, e.g. one still being written.
set(VL_SKIP "" CACHE STRING "Folders to leave out of this build (semicolon list, relative paths)")

# Every direct child folder of `parent` that has a CMakeLists.txt.
function(vl_add_subdirectories_of parent)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${child})
      if(rel IN_LIST VL_SKIP)
        continue()
      endif()
      add_subdirectory(${child} ${CMAKE_BINARY_DIR}/${rel})
    endif()
  endforeach()
endfunction()

# Every CMakeLists.txt below `root` (tests/, bench/); nested ones never add each other.
function(vl_add_test_tree root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list IN LISTS lists)
    get_filename_component(dir ${list} DIRECTORY)
    if(dir MATCHES "/node_modules/")
      continue()
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    set(skipped FALSE)
    foreach(skip IN LISTS VL_SKIP)
      if(rel STREQUAL skip OR rel MATCHES "^tests/${skip}(/|$)")
        set(skipped TRUE)
      endif()
    endforeach()
    if(skipped)
      continue()
    endif()
    add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/${rel})
  endforeach()
endfunction()

# vl_add_gtest(name SOURCES ... LIBS ... [LABELS ...] [ENV ...] [DISPLAY] [KEYRING] [TIMEOUT seconds])
#   DISPLAY: the test needs a real X display (scripts/test runs Xvfb); otherwise Qt runs offscreen.
#   KEYRING: the test needs the secret service (scripts/test runs a private D-Bus session with gnome-keyring).
#   ENV: NAME=value pairs the test process sets for itself before anything else runs.
#   TIMEOUT: each test's limit under ctest (120 s unless given); it only stops a hung test.
# Settings travel as compile definitions of the shared test main rather than ctest properties, so the
# same binary behaves alike under ctest, under a debugger and when run by hand.
function(vl_add_gtest name)
  cmake_parse_arguments(T "DISPLAY;KEYRING;SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  vl_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vl_test_support GTest::gtest GTest::gmock)
  if(VL_PCH)
    vl_pch_targets()
    target_precompile_headers(${name} REUSE_FROM vl_pch_test)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  set(display 0)
  if(T_DISPLAY)
    set(display 1)
  endif()
  set(env_init "")
  foreach(pair IN LISTS T_ENV)
    string(REGEX MATCH "^[^=]+" key "${pair}")
    string(REGEX REPLACE "^[^=]+=" "" value "${pair}")
    string(APPEND env_init "{\"${key}\", \"${value}\"},")
  endforeach()
  # Every test may load the icon font (tests/support/app_look.h).
  get_property(vl_icon_dir GLOBAL PROPERTY VL_ICON_ASSET_DIR)
  target_compile_definitions(${name} PRIVATE VL_TEST_DISPLAY=${display}
    "VL_TEST_OUTPUT_DIR=\"${CMAKE_BINARY_DIR}/test-output\"" "VL_TEST_ENV_INIT=${env_init}"
    "VL_ICON_ASSET_DIR=\"${vl_icon_dir}\"")

  # One label per test: the first folder under tests/ (kit, app, engine, plugins, host, e2e), with any
  # extra labels appended ("engine_sanitize"); `ctest -L` takes a regular expression.
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" area "${rel}")
  set(label ${area})
  foreach(extra IN LISTS T_LABELS)
    string(APPEND label "_${extra}")
  endforeach()
  if(T_KEYRING)
    string(APPEND label "_keyring")
  endif()
  if(T_DISPLAY)
    string(APPEND label "_display")
  endif()
  if(NOT TARGET vl_tests_${area})
    add_custom_target(vl_tests_${area})
  endif()
  add_dependencies(vl_tests_${area} ${name})
  # SERIAL: alone on the display, for tests that read what the display shows (another test's window or
  # activation would be in it).
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${serial})
endfunction()
