# The decoder inflates compressed pictures itself, to bound what they inflate to.
target_link_libraries(vl_app_core PUBLIC ZLIB::ZLIB)
