# The players' module (plugins/media_player) is loaded at run time; tests find it in the build tree.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/media_playback.cpp PROPERTIES
  COMPILE_DEFINITIONS "VL_MEDIA_MODULE_DIR=\"${VL_BIN_DIR}\"" SKIP_PRECOMPILE_HEADERS ON)
if(TARGET vl_media_player_module)
  add_dependencies(vl_app_core vl_media_player_module)
endif()
target_link_libraries(vl_app_core PUBLIC ${CMAKE_DL_LIBS})
