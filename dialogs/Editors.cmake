# The group and account editors, their folder-rights dialog, the icon picker
# and the wizards.

add_library(bv_editors STATIC
    ${CMAKE_CURRENT_LIST_DIR}/DirAccessDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DirRuleList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserLimitPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserEtcPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IconSelectDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HomeFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WizardSheet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WizardPage.h
    ${CMAKE_CURRENT_LIST_DIR}/NewRecordWizardParts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddGroupWizard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddUserWizard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SetupWizard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GroupSetupDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GroupListDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserAccountPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserManagePage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserAccountDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorInstall.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserPage.h)
target_include_directories(bv_editors PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(bv_editors PUBLIC bv_dialogs bv_guibase bv_toolkit bv_store Qt6::Widgets)
set_target_properties(bv_editors PROPERTIES AUTOMOC ON)
