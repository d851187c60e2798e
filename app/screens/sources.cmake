# Screen images (app/screens/**/*.png) are copied flat into the assets folder the program reads,
# data/assets/images/, whenever they change.
file(GLOB_RECURSE VL_SCREEN_IMAGES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.png)
set(VL_SCREEN_IMAGE_DIR ${VL_DATA_DIR}/assets/images)
set(VL_SCREEN_IMAGE_OUTPUTS)
foreach(image IN LISTS VL_SCREEN_IMAGES)
  get_filename_component(image_name ${image} NAME)
  set(output ${VL_SCREEN_IMAGE_DIR}/${image_name})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VL_SCREEN_IMAGE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${image} ${output}
    DEPENDS ${image}
    COMMENT "Copying screen image ${image_name}"
    VERBATIM)
  list(APPEND VL_SCREEN_IMAGE_OUTPUTS ${output})
endforeach()
add_custom_target(vl_screen_images ALL DEPENDS ${VL_SCREEN_IMAGE_OUTPUTS})
add_dependencies(vl_app_core vl_screen_images)

# The HTML widgets' kit: its style sheets and scripts joined into data/assets/torvel_html/kit.json.
set(VL_TORVEL_KIT_DIR ${CMAKE_CURRENT_LIST_DIR}/page/web/kit)
file(GLOB VL_TORVEL_KIT_SOURCES CONFIGURE_DEPENDS ${VL_TORVEL_KIT_DIR}/*)
set(VL_TORVEL_KIT_ASSET ${VL_DATA_DIR}/assets/torvel_html/kit.json)
add_custom_command(OUTPUT ${VL_TORVEL_KIT_ASSET}
  COMMAND ${Python3_EXECUTABLE} ${VL_TORVEL_KIT_DIR}/make_kit.py ${VL_TORVEL_KIT_DIR} ${VL_TORVEL_KIT_ASSET}
  DEPENDS ${VL_TORVEL_KIT_SOURCES}
  COMMENT "Joining the HTML widget kit"
  VERBATIM)
add_custom_target(vl_torvel_html_kit ALL DEPENDS ${VL_TORVEL_KIT_ASSET})
add_dependencies(vl_app_page vl_torvel_html_kit)
