# The statistics feed: queues statistics records and writes them through the
# statistics library.
target_sources(bv_services PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/DBDraventManager.cpp)
target_link_libraries(bv_services PUBLIC Dravent)
