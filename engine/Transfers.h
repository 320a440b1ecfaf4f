#pragma once
// The running download or upload of a session: it owns the open file, the
// bytes still to move, its mode and its one-second windows
// (the paced speed limit, the stall rule and the progress refresh), and it
// publishes what the monitoring windows show.
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "engine/AccountSpace.h"
#include "engine/EngineServices.h"
#include "engine/TransferWindow.h"
#include "engine/modes/ModeContext.h"
#include "platform/Result.h"
#include "platform/UniqueFd.h"

namespace bv {

class COnLineClient;

// How a transfer or listing ended after its 150 reply and, when the file's
// side failed, the system call that failed with its errno.
struct TransferResult {
    enum class End { Success, DataFailed, ReadFailed, WriteFailed };
    static const TransferResult Success;
    static const TransferResult DataFailed;
    static const TransferResult ReadFailed;
    static const TransferResult WriteFailed;

    End Kind = End::Success;
    Error Failure; // `what` is empty when no system call failed

    // This end, caused by `call` failing with the current errno.
    TransferResult Because(const char* call) const { return {Kind, Error::FromErrno(call)}; }
    // Ends compare by their kind alone.
    bool operator==(const TransferResult& other) const { return Kind == other.Kind; }
};
inline const TransferResult TransferResult::Success{End::Success, {}};
inline const TransferResult TransferResult::DataFailed{End::DataFailed, {}};
inline const TransferResult TransferResult::ReadFailed{End::ReadFailed, {}};
inline const TransferResult TransferResult::WriteFailed{End::WriteFailed, {}};

// A transfer's figures and timing, kept after it ended: the bytes moved
// (with a restart offset), the file's size, the process clock (ms) at its
// start and at its last progress, and its start and end times.
struct CTransferTiming {
    unsigned long long Bytes = 0;
    unsigned long long Size = 0;
    int StartClock = 0;
    int LastClock = 0;
    std::time_t Start = 0;
    std::time_t End = 0;
};

// The unlimited blocks of the two directions, each measured for its own. A
// download sends up to kLargeSendBlock at a time, still within the window's
// deadline; a file that cannot be spliced is read in blocks of
// kCachedSendBlock while more transfers run than there are cores, small
// enough to stay in a core's cache.
inline constexpr long long kLargeSendBlock = 1 << 20;
inline constexpr long long kCachedSendBlock = 128 << 10;
// An upload reads up to kLargeReceiveBlock at a time, still checked against
// the window's end, and kCachedReceiveBlock while more transfers run than
// there are cores: the data then goes into the file while it is still in the
// core's cache, where a few large transfers gain by the larger block
// (bench/README.md has the figures of both).
inline constexpr long long kLargeReceiveBlock = 256 << 10;
inline constexpr long long kCachedReceiveBlock = 64 << 10;

// The process clock in milliseconds, as the transfer figures count it.
int ProcessClockMs();
// The text after the last `mark`; empty when there is none.
std::string AfterLast(const std::string& text, char mark);

// A copy of a transfer's progress, taken under the transfer's lock.
struct CTransferSnapshot {
    TransferDirection Direction = TransferDirection::Download;
    bool Append = false;                                  // an APPE, or a STOR after REST
    bool Binary = false;                                  // TYPE I; otherwise ASCII
    std::string Path;                                     // the physical path of the file
    std::string FileName;                                 // its last part
    unsigned long long Size = 0;                          // the whole file; 0 while an upload runs
    unsigned long long Bytes = 0;                         // moved so far, with a restart offset
    unsigned long long BytesPerSecond = 0;                // since the start
    int SpeedLimitKB = 0;                                 // the limit of the current window; 0 none
    TransferOwnerKind Owner = TransferOwnerKind::Account; // the mode's record owner
    std::string OwnerName; // group or visited member; empty for the account

    bool operator==(const CTransferSnapshot&) const = default;
};

class CTransfer {
public:
    CTransfer(COnLineClient& client, TransferDirection direction, UniqueFd file,
              const CModeContext& mode, std::string path, bool binary, bool append);
    virtual ~CTransfer() = default;
    CTransfer(const CTransfer&) = delete;
    CTransfer& operator=(const CTransfer&) = delete;

    TransferDirection Direction() const { return m_direction; }
    // The mode the transfer completes in: the one it began in until its
    // loop ends, then the one the session is in.
    CModeContext& Mode() { return m_mode; }
    const std::string& Path() const { return m_strPath; }
    int File() const { return m_file.get(); }
    // The completion lets the file (and its lock) go before it answers.
    void CloseFile() { m_file.reset(); }
    bool IsAppend() const { return m_bAppend; }
    bool IsBinary() const { return m_bBinary; }

    // The loop, on the session's worker thread: window after window until
    // the transfer ends, then the session's completion, unless a command
    // served on the way has completed it already.
    void Run();

    // Sets the size and the bytes done at the start, and publishes them.
    void Begin(unsigned long long size, unsigned long long bytesBefore);
    // The clocks start once the transfer has been answered 150, and stop at
    // its completion.
    void StartClocks();
    void Finish();
    CTransferSnapshot Snapshot() const;
    CTransferTiming Timing() const;
    // Size of the whole file, set again by an upload's completion.
    void SetSize(unsigned long long size);
    // The session's completion of this transfer, with its result.
    virtual void Complete(TransferResult result) = 0;

protected:
    // The transfer's own loop; the result its completion gets.
    virtual TransferResult Loop(int data) = 0;

    // Serves a command waiting on the control connection; FALSE when the
    // transfer must stop: the session or its control connection is gone
    // (IsStopping), or a command has completed it (`m_bEndedElsewhere`).
    bool ServeControl();
    bool EndedElsewhere();
    bool IsStopping() const;
    // Waits until `fd` is ready for `events`, `until` passes, or the control
    // connection has a command; the ready events of `fd` (0 on a time-out or
    // a command), or -1 when the wait failed.
    int Wait(int fd, short events, TransferTime until);
    bool ControlWaiting() const { return m_bControlWaiting; }
    // Whether a command waits on the control connection now; it is served next.
    bool NoteControlInput();
    // A new window: the speed limit and the stall limit read again.
    void StartWindow();
    // The window's end: the progress refresh and the next window.
    void EndWindow();
    void AddBytes(unsigned long long bytes);

    COnLineClient& m_client;
    CSpeedPacer m_pacer;
    CStallRule m_stall;
    const bool m_bBinary;
    const bool m_bAppend;
    // This window's unlimited blocks are the small ones: more transfers run
    // than there are cores.
    bool m_bCachedBlocks = false;

private:
    void Publish();
    // The mode the session is in now decides the completion.
    void TakeModeInForce();

    const TransferDirection m_direction;
    UniqueFd m_file;
    CModeContext m_mode;
    const std::string m_strPath;
    bool m_bEndedElsewhere = false;
    bool m_bControlWaiting = false;
    TransferTime m_started = TransferClock::now();

    mutable std::mutex m_lock; // guards the snapshot
    CTransferSnapshot m_snapshot;
    std::atomic<unsigned long long> m_nBytes{0};
    // The figures the monitors read: the worker writes, windows read.
    std::atomic<unsigned long long> m_nSize{0};
    std::atomic<int> m_nStartClock{0};
    std::atomic<int> m_nLastClock{0};
    std::atomic<std::time_t> m_tStart{0};
    std::atomic<std::time_t> m_tEnd{0};
};

// RETR: the file's bytes sent from its position, `count` of them.
class CDownload final : public CTransfer {
public:
    CDownload(COnLineClient& client, UniqueFd file, const CModeContext& mode, std::string path,
              bool binary, long long count);

    void Complete(TransferResult result) override;

protected:
    TransferResult Loop(int data) override;

private:
    enum class Step { Sent, Later, Failed };
    TransferResult SendWindow(int data);
    TransferResult SendfileWindow(int data);
    Step SendPending(int data);
    static std::optional<TransferResult> WindowEnd(Step step);

    long long m_nLeft;
    // An unlimited binary download is spliced until the file turns out not
    // to allow it; it is read from then on.
    bool m_bUseSendfile = true;
    CTransferBuffer m_in;
    CTransferBuffer m_out;
    // Bytes read (and expanded) but not yet taken by the client; they point
    // into m_in or m_out, which stay untouched until these are sent.
    const char* m_pending = nullptr;
    std::size_t m_nPending = 0;
};

// STOR and APPE: the data connection's bytes written to the file until the
// client closes it.
class CUpload final : public CTransfer {
public:
    // `leftMB`: what the upload may still write; 0 is no limit. `account`
    // and `folder`: the shared measures of the home and of the quota folder
    // it fills, with their quotas; none where no quota limits.
    CUpload(COnLineClient& client, UniqueFd file, const CModeContext& mode, std::string path,
            bool binary, bool append, int leftMB, CQuotaShare account = {},
            CQuotaShare folder = {});
    ~CUpload() override;

    void Complete(TransferResult result) override;

protected:
    TransferResult Loop(int data) override;

private:
    // One block from the data connection into the file: the bytes read, 0
    // when the client closed the connection, -1 with errno when nothing could
    // be read now (EAGAIN) or the read failed; `written` is what went into the
    // file (an ASCII block loses its CRs), `failure` names the call that
    // failed to put it there.
    long long ReceiveBlock(int data, long long allowed, CTransferBuffer& buffer, long long& written,
                           std::optional<Error>& failure);
    // An unlimited binary block moved through the pipe without a copy into
    // the process; as ReceiveBlock.
    long long SpliceBlock(int data, long long allowed, std::optional<Error>& failure);
    // The pipe for the spliced blocks; FALSE when none could be made.
    bool OpenPipe();
    // `left` bytes that wait in the pipe, copied into the file.
    Result<void> DrainPipe(long long left);

    // What was written goes from the running uploads into the home and the
    // quota folder.
    void SettleAccount();
    // Up to `wanted` bytes of the next block, reserved in both measures;
    // `room` gets the least either had left.
    long long ReserveBlock(long long wanted, long long* room);
    // Of a block's reservation only what was written stays.
    void ReleaseUnwritten(long long reserved, long long written);

    const long long m_nAllowance; // bytes; 0 no limit
    bool m_bOverLimit = false;
    CQuotaShare m_account;
    CQuotaShare m_folder;
    long long m_nWritten = 0; // what the measures hold of this upload
    // The pipe of the spliced blocks, while the system splices to this file.
    UniqueFd m_pipeRead;
    UniqueFd m_pipeWrite;
    long long m_nPipeSize = 0;
};

} // namespace bv
