/*
 * Fixed integer ids for every command of the main window, so that menus, toolbar, tray menu,
 * accelerators and the command table all agree on one number per command. Most entries name a
 * single command. Two pairs bound inclusive blocks, each served by one range handler that receives
 * the exact id.
 */
#pragma once
// The command ids of the main window's menus, toolbar, tray menu and
// accelerators. The updater and the single-instance request send the Exit
// command by its number, so the numbers are fixed.
namespace bv::cmd {

inline constexpr int kInfoPane = 107;
inline constexpr int kServerSettings = 32771;
inline constexpr int kOnLine = 32772;
inline constexpr int kAccounts = 32782;
inline constexpr int kWindowTabs = 32784;
// Has the same value as the connection board's own ID_GROUP_SETUP, so that context-menu command
// and this one are the same number.
inline constexpr int kGroups = 32785;
inline constexpr int ID_SAVE_SETTINGS = 32789;
inline constexpr int ID_SERVER_EXIT = 32804;
inline constexpr int ID_HIDE_TO_TRAY = 32805;
inline constexpr int kShowWindow = 32806;
inline constexpr int kSessionWindow = 32807;
inline constexpr int kDisconnect = 32810;
inline constexpr int kDisconnectBlackList = 32811;
inline constexpr int kServerLog = 32812;
inline constexpr int kPluginNone = 32814;
inline constexpr int kBlackList = 32815;
inline constexpr int kBlackListAdd = 32816;
inline constexpr int kBlackListEdit = 32817;
inline constexpr int kBlackListDelete = 32818;
inline constexpr int kSetupWizard = 32819;
inline constexpr int kAddGroupWizard = 32821;
inline constexpr int kAddUserWizard = 32822;
inline constexpr int kTransferMonitor = 32825;
inline constexpr int kTraceRoute = 32827;
inline constexpr int kOnlineSupport = 32828;
inline constexpr int kBlackListToAccount = 32830;
inline constexpr int kStartTransferMonitor = 32832;
inline constexpr int kStartBlackList = 32833;
inline constexpr int kStartInfoConnections = 32834;
inline constexpr int kConnectionBoard = 32835;
inline constexpr int kAlertSettings = 32838;
inline constexpr int kEventLog = 32842;
inline constexpr int kSounds = 32843;
inline constexpr int kPopups = 32844;
inline constexpr int kSetupDropDown = 32845;
inline constexpr int kWizardDropDown = 32846;
inline constexpr int kAlertDropDown = 32847;
inline constexpr int kStartConnectionBoard = 32850;
inline constexpr int kStartServerLog = 32851;
inline constexpr int kStartEventLog = 32853;
inline constexpr int kProgramUpdate = 32855;
inline constexpr int kSessionFrame = 32857;
// Both ends belong to the block, because the command table's range lookup compares with >= and <=.
inline constexpr int kGroupLogFirst = 3584;
inline constexpr int kGroupLogLast = 4063; // 480 groups at most
// Plug-in commands run from 40000 through 40045, which is 46 ids. kPluginNone lies outside this
// block and is dispatched as an ordinary single command.
inline constexpr int ID_PLUGIN_FIRST = 40000;
inline constexpr int ID_PLUGIN_LAST = 40045;
inline constexpr int kNewWindow = 57600;
inline constexpr int kPrint = 57607;
inline constexpr int kPrintDirect = 57608;
inline constexpr int kPrintPreview = 57609;
inline constexpr int kArrangeIcons = 57649;
inline constexpr int kCascade = 57650;
inline constexpr int kTileHorizontal = 57651;
inline constexpr int kTileVertical = 57652;
inline constexpr int kSplit = 57653;
inline constexpr int kAbout = 57664;
inline constexpr int kHelpIndex = 57667;
inline constexpr int kHelpUsing = 57669;
inline constexpr int kHelp = 57670;
inline constexpr int kHelpDefault = 57671;
inline constexpr int kNextPane = 57680;
inline constexpr int kToolBar = 59392;
inline constexpr int kStatusBar = 59393;
inline constexpr int kLogoLink = 59394;

} // namespace bv::cmd
