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

