# The mail report: MIME message builder, SMTP client and the report thread.
find_package(OpenSSL REQUIRED)
target_sources(bv_services PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/HostFacts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MimeMessage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SendMailThread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SmtpSession.cpp
)
target_link_libraries(bv_services PRIVATE OpenSSL::SSL OpenSSL::Crypto)
