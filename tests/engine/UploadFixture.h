#pragma once
// Uploads with a raw client: STOR or APPE over a passive data connection, the
// bytes sent and the final reply; and an opener that records what it opens.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TransferFixture.h"

namespace bv::test {

class RecordingOpener final : public IFileOpener {
public:
    bool Open(const std::string& path, int*) override {
        Opened.Add(path);
        return true;
    }
    CRecorder<std::string> Opened;
};

class UploadTest : public TransferTest {
protected:
    void StartWithOpener() {
        StartEngineWith([this](EngineContext& context) { context.Opener = &m_opener; });
    }
    // StartEngine with a change to the context.
    void StartEngineWith(const std::function<void(EngineContext&)>& change) {
        StartEngine(true, change);
    }
    // PASV, the command, and when it opens: the bytes, the end of the data
    // connection and the final reply.
    Transcript Upload(RawClient& client, const std::string& command, const std::string& bytes) {
        Transcript result;
        DataSocket data = Passive(client);
        result.Opening = Ask(client, command);
        if (result.Opening.rfind("150 ", 0) == 0) {
            data.SendAll(bytes);
            data.Close();
            result.Final = client.ReadLine().value_or("<none>");
        }
        return result;
    }
    // The final reply lines of a 226 that carries the ratio lines first.
    std::vector<std::string> ReadLines(RawClient& client, int count) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back(client.ReadLine().value_or("<none>"));
        return lines;
    }
    std::vector<FileTransferRecord> Uploads() const {
        std::vector<FileTransferRecord> records;
        for (const auto& record : m_stats.Transfers.Items())
            if (record.Direction == TransferDirection::Upload)
                records.push_back(record);
        return records;
    }
    // Waits until `count` events of that id have been posted.
    bool WaitEventCount(WORD id, int count) {
        return m_sink.Records.WaitFor(
            [id, count](const std::vector<SinkRecord>& records) {
                int seen = 0;
                for (const auto& record : records)
                    if (record.What == SinkRecord::Kind::Event && record.Code == id)
                        ++seen;
                return seen >= count;
            },
            kWait);
    }
    int CountErrors(int kind) const {
        int count = 0;
        for (const auto& record : m_sink.Records.Items())
            if (record.What == SinkRecord::Kind::OSError && record.Code == static_cast<DWORD>(kind))
                ++count;
        return count;
    }

    RecordingOpener m_opener;
};

// A rule for one folder.
inline CUserDirItem Rule(const std::string& path, DWORD state, int quota = 0) {
    CUserDirItem item;
    item.Path = path;
    item.State = state;
    item.Quota = quota;
    return item;
}

inline constexpr DWORD kAllFileRights =
    DIR_READ | DIR_WRITE | DIR_APPEND | DIR_DELETE | DIR_LIST | DIR_MKDIR | DIR_RMDIR | DIR_CHDIR;

// Each client sends its line of `lines` before any reply is read: the
// replies, sorted, so that which session came first does not matter.
inline std::vector<std::string>
RepliesToLinesAtOnce(const std::vector<std::unique_ptr<RawClient>>& clients,
                     const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < clients.size(); ++i)
        clients[i]->Send(lines[i] + "\r\n");
    std::vector<std::string> replies;
    for (const auto& client : clients)
        replies.push_back(client->ReadLine().value_or("<none>"));
    std::sort(replies.begin(), replies.end());
    return replies;
}

// Two moves at once of which only one fits a quota: one done, one refused.
inline const std::vector<std::string> kOneMovedOneOverQuota = {
    "250 Rename successfully.", "552 Requested file action aborted, exceeded storage allocation."};

} // namespace bv::test
