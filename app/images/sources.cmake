# The decoder inflates compressed pictures itself, to bound what they inflate to; the worker's sandbox asks
# fontconfig which font folders it may still read.
find_package(Fontconfig REQUIRED)
target_link_libraries(vl_app_core PUBLIC ZLIB::ZLIB Fontconfig::Fontconfig)

# The picture worker: a program of its own beside the app's library in data/, with only the decoding sources
# in it. Anything that links the picture classes builds it, and finds it beside itself, or where it was built
# when it lies in this build folder itself.
set(vl_picture_worker_main ${CMAKE_CURRENT_LIST_DIR}/picture_worker_main.cpp)
# Its open, which hands out the font files it holds once it opens nothing (picture_sandbox.h): only in programs
# that shut themselves in as the worker does, never in a library the app links.
set(vl_picture_worker_open ${CMAKE_CURRENT_LIST_DIR}/picture_worker_open.cpp)
get_target_property(vl_core_sources vl_app_core SOURCES)
list(REMOVE_ITEM vl_core_sources ${vl_picture_worker_main} ${vl_picture_worker_open})
set_property(TARGET vl_app_core PROPERTY SOURCES ${vl_core_sources})
add_executable(velmora_picture_worker ${vl_picture_worker_main} ${vl_picture_worker_open}
  ${CMAKE_CURRENT_LIST_DIR}/picture_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_sandbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kept_image.cpp)
target_include_directories(velmora_picture_worker PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(velmora_picture_worker PRIVATE Qt6::Gui ZLIB::ZLIB Fontconfig::Fontconfig)
set_target_properties(velmora_picture_worker PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_DATA_DIR} AUTOMOC OFF)
# Programs that use the worker's open: it is in their dynamic symbols, so that FreeType's open finds it.
set(vl_picture_worker_open_exports
  "LINKER:--export-dynamic-symbol=open,--export-dynamic-symbol=open64,--export-dynamic-symbol=__open_2,--export-dynamic-symbol=__open64_2"
  CACHE INTERNAL "")
target_link_options(velmora_picture_worker PRIVATE ${vl_picture_worker_open_exports})
# Alone: beside another source's <fcntl.h>, the C library's own open would stand in its way.
set_source_files_properties(${vl_picture_worker_open} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
vl_warnings(velmora_picture_worker)
add_dependencies(vl_app_core velmora_picture_worker)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/picture_worker_path.cpp PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON
  COMPILE_DEFINITIONS "VL_PICTURE_WORKER_PROGRAM=\"$<TARGET_FILE:velmora_picture_worker>\";VL_PICTURE_WORKER_BUILD_FOLDER=\"${CMAKE_BINARY_DIR}\"")
