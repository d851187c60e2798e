# Shared build helpers: warnings, precompiled headers, tests.

function(vl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# A Qt-using target: warnings and precompiled Qt headers.
function(vl_qt_defaults target)
  vl_warnings(${target})
  if(VL_PCH)
    target_precompile_headers(${target} PRIVATE <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets>)
  endif()
endfunction()

function(vl_add_subdirectory_if_present dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endfunction()

# Every direct child folder of `parent` that has a CMakeLists.txt.
function(vl_add_subdirectories_of parent)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${child})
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
    add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/${rel})
  endforeach()
endfunction()

# vl_add_gtest(name SOURCES ... LIBS ... [LABELS ...] [ENV ...] [DISPLAY] [KEYRING])
#   DISPLAY: the test needs a real X display (scripts/test runs Xvfb); otherwise Qt runs offscreen.
#   KEYRING: the test needs the secret service (scripts/test runs a private D-Bus session with gnome-keyring).
function(vl_add_gtest name)
  cmake_parse_arguments(T "DISPLAY;KEYRING" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vl_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vl_test_main GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  set(env ${T_ENV} "VL_TEST_OUTPUT=${CMAKE_BINARY_DIR}/screens")
  # Label by the first folder under tests/ (kit, app, engine, plugins, host, e2e) and collect per label,
  # so a build can make just one area's tests (the sanitizer run builds vl_tests_kit).
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" area "${rel}")
  set(labels ${T_LABELS} ${area})
  if(NOT TARGET vl_tests_${area})
    add_custom_target(vl_tests_${area})
  endif()
  add_dependencies(vl_tests_${area} ${name})
  if(T_DISPLAY)
    list(APPEND labels display)
  else()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(T_KEYRING)
    list(APPEND labels keyring)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" LABELS "${labels}" TIMEOUT 120)
endfunction()
