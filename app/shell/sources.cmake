# The router, the shell and the screens they build sit on the kit's router, UI and state layers.
target_link_libraries(vl_app_shell PUBLIC vl_kit_router vl_kit_ui vl_kit_state vl_kit_http vl_kit_json Qt6::Widgets)
