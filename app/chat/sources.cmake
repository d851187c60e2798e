# The messenger's live connection speaks Socket.IO.
target_link_libraries(vl_app_data PUBLIC vl_kit_socketio)
# The channel list is a keyed list model.
target_link_libraries(vl_app_data PUBLIC vl_kit_models)
# Link previews read pages on a worker thread.
target_link_libraries(vl_app_data PUBLIC Qt6::Concurrent)
