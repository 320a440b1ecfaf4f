#pragma once
// Connects the FTP engine to the background services: its log lines go to the
// log writer, its session times to the statistics feed, its report lines to the
// mail report, and the mail report reads the engine's counters.
#include <atomic>
#include <ctime>
#include <functional>

#include "engine/EngineServices.h"
#include "services/SendMailThread.h"

namespace bv {

class CFtpEngine;

class CServiceBridges : public IEngineLog,
                        public IStatsSink,
                        public IReportSink,
                        public IMailReportSource {
public:
    // Set once the engine exists; the bridges report nothing of it before.
    void SetEngine(CFtpEngine* engine) { m_engine.store(engine); }
    void SetServerStart(std::time_t start) { m_serverStart.store(start); }
    // Asked by the mail report when the bound address is gone; must not block.
    void SetRestartListening(std::function<void()> restart) { m_restart = std::move(restart); }

    void PostLog(EngineLogLine line) override;
    void AddSessionTime(const SessionTimeRecord& record) override;
    void AddFileTransfer(const FileTransferRecord& record) override;
    void AddReportLine(const std::string& line) override;

    CMailReportFacts GetReportFacts() override;
    std::vector<std::string> GetAccountPaths() override;
    void RestartListeningOnAnyAddress() override;

    // What the program says of its sockets in the start line and the report.
    static std::string SocketDescription();
    static long MaxSockets();

private:
    std::atomic<CFtpEngine*> m_engine{nullptr};
    std::atomic<std::time_t> m_serverStart{0};
    std::function<void()> m_restart;
};

} // namespace bv
