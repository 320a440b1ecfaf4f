# The statistics tests share one private PostgreSQL cluster per run of the
# program, so the program runs as one CTest test instead of one per case.
add_executable(statsdb_tests
    ${CMAKE_CURRENT_LIST_DIR}/DBItemTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MDBManagerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatsFeedTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatsOutageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineStatsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatsTestSupport.cpp
    # The text helpers of the ODBC layer are private to the library.
    ${PROJECT_SOURCE_DIR}/statsdb/Odbc.cpp)
target_include_directories(statsdb_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/engine)
target_link_libraries(statsdb_tests PRIVATE bv_shellcore bv_engine bv_services Dravent PkgConfig::ODBC
    GTest::gtest GTest::gtest_main Threads::Threads)
target_compile_definitions(statsdb_tests PRIVATE
    BV_PG_CLUSTER_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/pg-test-cluster.sh")
add_test(NAME statsdb_tests COMMAND statsdb_tests)
set_tests_properties(statsdb_tests PROPERTIES TIMEOUT 600
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
