# The log writer: log line record, entry points, writer thread and log files.
target_sources(bv_services PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/LogFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WriteLogManager.cpp)
