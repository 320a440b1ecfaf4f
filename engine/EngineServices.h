#pragma once
// What the engine hands to its neighbours: log lines, statistics records and
// report lines. The log writer, the statistics feed and the mail report
// implement these; the engine never waits on them.
#include <ctime>
#include <memory>
#include <string>

#include "resources/LogCodes.h"
#include "store/Archive.h"

namespace bv {

// One log line in flight, owned by whoever holds it.
struct EngineLogLine {
    DWORD ObjectID = 0; // a session's id, 0 for server lines
    DWORD Flags = 0;    // LIF_*
    DWORD Category = 0; // LOG_*
    std::string UserID;
    std::string GroupName;
    std::string IP;
    std::string Host;
    std::string Text;
    std::time_t Time = std::time(nullptr);
};

class IEngineLog {
public:
    virtual ~IEngineLog() = default;
    // Takes the line; must not block on the files.
    virtual void PostLog(EngineLogLine line) = 0;
};

// The record kinds a session's end produces, by the statistics record types.
enum class SessionTimeKind : int { Account = 9, Group = 10, Other = 11 };

// Login-to-logout time of an account, a group-folder stay or a visit.
struct SessionTimeRecord {
    SessionTimeKind Kind = SessionTimeKind::Account;
    std::string OwnerName; // group name (Group) or visited member (Other); empty for Account
    std::string UserID;
    std::time_t Start = 0;
    std::time_t End = 0;
    int Seconds = 0;
};

// Whose space a file transfer was made in, by the statistics record families.
enum class TransferOwnerKind : int { Account = 0, Group, Other };
enum class TransferDirection : int { Upload = 0, Download };

// One finished file transfer (successful or not).
struct FileTransferRecord {
    TransferDirection Direction = TransferDirection::Download;
    TransferOwnerKind Owner = TransferOwnerKind::Account;
    std::string OwnerName; // group name (Group) or visited member (Other); empty for Account
    std::string UserID;
    std::string Path;     // the physical path of the file
    std::string FileName; // the text after the path's last "/"
    std::string FileExt;  // the text after the path's last ".", without the dot
    std::time_t Start = 0;
    std::time_t End = 0;
    unsigned long long Size = 0; // the whole file
    bool Success = false;

    // The statistics record type: uploads 3, 5, 7; downloads 4, 6, 8.
    int RecordType() const {
        return 3 + 2 * static_cast<int>(Owner) + (Direction == TransferDirection::Download ? 1 : 0);
    }
};

class IStatsSink {
public:
    virtual ~IStatsSink() = default;
    virtual void AddSessionTime(const SessionTimeRecord& record) = 0;
    virtual void AddFileTransfer(const FileTransferRecord& record) = 0;
};

class IReportSink {
public:
    virtual ~IReportSink() = default;
    // One line for the next report mail; dropped when the report is busy.
    virtual void AddReportLine(const std::string& line) = 0;
};

// A loaded plug-in as SITE PLUGIN sees it.
class IPlugin {
public:
    virtual ~IPlugin() = default;
    // What the plug-in's Plgin_IsRunning answers; 0 without that entry point.
    virtual int IsRunning() const = 0;
    // What the plug-in's Plgin_GetInfo returns; empty without that entry point.
    virtual std::string GetInfo() const = 0;
};

// The plug-in host's lookup: the first loaded plug-in whose name equals
// `name` exactly, letter case included; nullptr when none has it.
class IPluginDirectory {
public:
    virtual ~IPluginDirectory() = default;
    virtual std::shared_ptr<const IPlugin> FindByName(const std::string& name) const = 0;
};

// Opens an uploaded file on the server for an account that asks for it. The
// engine decides which files may be opened; this only opens. FALSE with
// `error` set (errno) when the file could not be opened.
class IFileOpener {
public:
    virtual ~IFileOpener() = default;
    virtual bool Open(const std::string& path, int* error) = 0;
};

} // namespace bv
