#pragma once
// The interface between Brevaned and its plug-in libraries. A plug-in is a
// shared library named BVPLUGIN_<something>.so placed in the program's folder
// (not writable by group or others, owned by the program's user or root).
// Brevaned loads at most 30 of them at the end of start-up, in name order.
//
// A plug-in exports, with C linkage:
//   const uint32_t dwPluginInterface;  must equal BV_PLUGIN_INTERFACE
//   const uint32_t dwPluginID;         bit 0 set
//   const char szVersion[];            version text (may be missing)
//   const char szName[];               menu text and SITE PLUGIN name, not empty
//   const char szCopyRight[];          notice text (may be missing)
//   int Plgin_Init(const PluginHostTable* table);  nonzero accepts
//   int Plgin_DoIt(void);              the menu command (GUI thread)
//   int Plgin_End(void);               at exit, only while running
//   int Plgin_IsRunning(void);         1 while active; any thread
//   const char* Plgin_GetInfo(void);   status text; any thread, copied at once
//   const BvPluginImage PluginIcons[2]; optional: the pictures of its menu
//                                      item (PNG), shown while running first,
//                                      while idle second
//
// Plgin_End is called after the main window is gone: the table's windows
// must not be used there.
#include <stdint.h>

#define BV_PLUGIN_INTERFACE 1u
#define BV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// What the host hands to Plgin_Init. Each slot is pointer-wide; windows are
// QWidget*, objects are the object's address, "variable" slots the address of
// a variable holding the named pointer. A slot the host cannot fill is 0.
enum PluginHostSlot {
    PHS_MAIN_FRAME = 0,         // QWidget*: the main window
    PHS_MDI_CLIENT = 1,         // QWidget*: the MDI area
    PHS_MENU_MANAGER = 2,       // object: the style that draws every menu
    PHS_STATUS_BAR = 3,         // QWidget*
    PHS_STATE_ICON = 4,         // QWidget*: the status bar's state icon
    PHS_REBAR = 5,              // 0 here: the tool bar area has no rebar
    PHS_TOOLBAR = 6,            // QWidget*
    PHS_TOOLBAR_BAND = 7,       // 0 here: no rebar bands
    PHS_LOGO = 8,               // QWidget*
    PHS_LOGO_BITMAP = 9,        // object: QPixmap
    PHS_LOGO_BAND = 10,         // 0 here: no rebar bands
    PHS_TAB_BAR = 11,           // QWidget*
    PHS_TAB_BAND = 12,          // 0 here: no rebar bands
    PHS_INFO_PANE = 13,         // object (QWidget*)
    PHS_SECURITY_LOG = 14,      // object (QWidget*)
    PHS_APP = 15,               // object
    PHS_PROGRAM_DIR = 16,       // object: std::string
    PHS_SERVER_CONFIG = 17,     // object
    PHS_GROUP_MANAGER = 18,     // object
    PHS_USER_MANAGER = 19,      // object
    PHS_LOCAL_IPS = 20,         // object: std::vector<std::string>
    PHS_BOUND_HOME_IP = 21,     // object: std::string (empty: every address)
    PHS_BOUND_PORT = 22,        // object: std::atomic<int>
    PHS_SOCKET_WINDOW = 23,     // window (0 here: no such window)
    PHS_ONLINE_CLIENTS = 24,    // object: the online-session list
    PHS_LOG_WRITER = 25,        // variable
    PHS_MAIL_THREAD = 26,       // variable
    PHS_SERVER_LOG_VIEW = 27,   // variable: QPointer to the window (null while closed)
    PHS_BLACK_LIST_VIEW = 28,   // variable: QPointer to the window
    PHS_TRANSFER_VIEW = 29,     // variable: QPointer to the window
    PHS_GROUP_LOG_VIEWS = 30,   // object: the open group log windows by group
    PHS_OFFLINE_WINDOW = 31,    // QWidget*
    PHS_SECURE_MANAGER = 32,    // object: the security-event definitions
    PHS_ALERT_POPUP = 33,       // variable
    PHS_INFO_TREE_VIEW = 34,    // variable: QPointer to the connection board's tree
    PHS_SERVICE_STOPPED = 35,   // object: std::atomic<bool>
    PHS_HELP_CONTEXT = 36,      // object: int
    PHS_RESERVED = 37,          // always 0
    PHS_SERVER_START = 38,      // object
    PHS_TOTAL_CONNECTIONS = 39, // object: std::atomic<uint64_t>, as 40 and 41
    PHS_TOTAL_UPLOADS = 40,
    PHS_TOTAL_DOWNLOADS = 41,
    PHS_DATA_DIR = 42,       // object: std::string
    PHS_INI_PATH = 43,       // object: std::string
    PHS_INI_MODE = 44,       // object: bool
    PHS_MAIN_FRAME_VAR = 45, // variable holding the main window's address
    PHS_MDI_CLIENT_OBJ = 46, // object: the MDI area
    PHS_STATUS_BAR_OBJ = 47,
    PHS_STATE_ICON_OBJ = 48,
    PHS_REBAR_OBJ = 49, // 0 here: no rebar
    PHS_TOOLBAR_OBJ = 50,
    PHS_TAB_BAR_OBJ = 51,
    PHS_SOCKET_WINDOW_OBJ = 52, // object: the listening socket's owner
    PHS_OFFLINE_WINDOW_VAR = 53,
    PHS_COUNT = 54
};

struct BvPluginImage {
    const unsigned char* data;
    uint32_t size;
};

struct PluginHostTable {
    uintptr_t slot[PHS_COUNT];
};
