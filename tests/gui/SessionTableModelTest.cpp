// The one model of the online sessions: rows follow the session notices, the
// transfer snapshots follow the transfer tick, and the windows' filters see
// the rows of one group or the rows with a transfer running.
#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "engine/EngineSink.h"
#include "guibase/GuiEvents.h"
#include "shell/BVSMainFrame.h"
#include "shell/MainFrameHub.h"
#include "shell/SessionSource.h"
#include "shell/SessionTableModel.h"

using namespace bv;

namespace {

class SessionsHost : public ISessionSource {
public:
    std::vector<CSessionListEntry> ListSessions() const override {
        std::vector<CSessionListEntry> all;
        for (const auto& [id, entry] : sessions)
            all.push_back(entry);
        return all;
    }
    bool GetSessionListEntry(DWORD id, CSessionListEntry* entry) const override {
        auto it = sessions.find(id);
        if (it == sessions.end())
            return false;
        *entry = it->second;
        return true;
    }
    int SessionCount() const override { return int(transfers.size()); }
    bool GetTransferInfo(int index, CTransferInfo* info) const override {
        if (index < 0 || index >= int(transfers.size()))
            return false;
        *info = transfers[std::size_t(index)];
        return true;
    }
    bool GetSessionWindowInfo(DWORD id, CSessionWindowInfo* info) const override {
        ++windowReads[id];
        if (!sessions.count(id))
            return false;
        *info = windows.count(id) ? windows.at(id) : CSessionWindowInfo{};
        info->SessionID = id;
        return true;
    }
    void SetSessionMonitored(DWORD id, bool monitored) override { this->monitored[id] = monitored; }
    void Add(DWORD id, const std::string& user, const std::string& group) {
        CSessionListEntry entry;
        entry.SessionID = id;
        entry.UserID = user;
        entry.GroupName = group;
        sessions[id] = entry;
    }
    std::map<DWORD, CSessionListEntry> sessions;
    std::vector<CTransferInfo> transfers;
    std::map<DWORD, CSessionWindowInfo> windows;
    std::map<DWORD, bool> monitored;
    mutable std::map<DWORD, int> windowReads;
};

CTransferInfo Download(DWORD id, const std::string& path) {
    CTransferInfo info;
    info.SessionID = id;
    info.State.Transfer = CSessionState::Running::Download;
    info.BytesDone = 500;
    info.FileSize = 1000;
    info.Path = path;
    return info;
}

std::vector<DWORD> Ids(const QAbstractItemModel& model) {
    std::vector<DWORD> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.push_back(model.index(row, 0).data(CSessionTableModel::kSessionIdRole).value<DWORD>());
    return ids;
}

} // namespace

TEST(SessionTableModel, RowsFollowTheNoticesAndFiltersFollowTheRows) {
    SessionsHost host;
    CMainFrameHub hub;
    CSessionTableModel model(host, hub);
    CSessionGroupFilter staff;
    staff.setSourceModel(&model);
    staff.SetGroup("staff");
    CTransferringSessions running;
    running.setSourceModel(&model);

    host.Add(1, "ann", "staff");
    host.Add(2, "bob", "guests");
    emit hub.ServerNotice(NOTIFY_SESSION_ADDED, 1);
    emit hub.ServerNotice(NOTIFY_SESSION_ADDED, 2);
    EXPECT_EQ(Ids(model), (std::vector<DWORD>{1, 2}));
    EXPECT_EQ(Ids(staff), std::vector<DWORD>{1});
    EXPECT_TRUE(Ids(running).empty());

    // A group change of the account reaches the filter with the update.
    host.Add(2, "bob", "staff");
    emit hub.ServerNotice(NOTIFY_SESSION_UPDATED, 2);
    EXPECT_EQ(Ids(staff), (std::vector<DWORD>{1, 2}));

    // The transfer snapshot changes only on the tick.
    host.transfers = {CTransferInfo{}, Download(2, "/pub/a.iso")};
    host.transfers[0].SessionID = 1;
    EXPECT_TRUE(Ids(running).empty());
    model.TransferTick();
    EXPECT_EQ(Ids(running), std::vector<DWORD>{2});
    EXPECT_TRUE(model.AnyTransferRunning());
    EXPECT_EQ(model.index(1, CSessionTableModel::kColPath).data().toString(), "/pub/a.iso");

    // A removed session leaves every view; one whose transfer ended leaves
    // the transferring view only.
    host.sessions.erase(1);
    emit hub.ServerNotice(NOTIFY_SESSION_REMOVED, 1);
    EXPECT_EQ(Ids(model), std::vector<DWORD>{2});
    host.transfers = {};
    model.TransferTick();
    EXPECT_TRUE(Ids(running).empty());
    EXPECT_FALSE(model.AnyTransferRunning());
    EXPECT_EQ(Ids(staff), std::vector<DWORD>{2});

    // A notice for a session already gone adds nothing; a settings notice
    // reads the whole list again.
    emit hub.ServerNotice(NOTIFY_SESSION_UPDATED, 9);
    EXPECT_EQ(model.rowCount(), 1);
    host.Add(3, "cy", "");
    emit hub.ServerNotice(NOTIFY_SETTINGS_CHANGED, 0);
    EXPECT_EQ(Ids(model), (std::vector<DWORD>{2, 3}));
    staff.SetGroup("");
    EXPECT_EQ(Ids(staff), (std::vector<DWORD>{2, 3}));
}

// The group-log menu and the connection board read the sessions the model
// lists: the groups once each in row order, and a session's details only
// while the model lists it.
TEST(SessionTableModel, GroupNamesAndDetailsComeFromTheListedSessions) {
    SessionsHost host;
    CMainFrameHub hub;
    CSessionTableModel model(host, hub);
    host.Add(1, "ann", "staff");
    host.Add(2, "bob", "");
    host.Add(3, "cy", "guests");
    host.Add(4, "dee", "staff");
    emit hub.ServerNotice(NOTIFY_SETTINGS_CHANGED, 0);
    EXPECT_EQ(model.GroupNames(), (std::vector<std::string>{"staff", "guests"}));

    CSessionWindowInfo info;
    EXPECT_TRUE(model.ReadSessionDetails(3, &info));
    EXPECT_EQ(info.SessionID, 3u);
    // Online in the engine but not yet listed (its notice is on its way).
    host.Add(5, "eve", "staff");
    EXPECT_FALSE(model.ReadSessionDetails(5, &info));
    // Listed, but gone from the engine before its notice arrived.
    host.sessions.erase(3);
    EXPECT_FALSE(model.ReadSessionDetails(3, &info));
    emit hub.ServerNotice(NOTIFY_SESSION_REMOVED, 3);
    EXPECT_EQ(model.GroupNames(), std::vector<std::string>{"staff"});
}

TEST(SessionTableModel, ServerStateIsComputedInOnePlace) {
    const struct {
        bool listening, stopped;
        int online;
        bool transfers;
        int state;
    } cases[] = {
        {false, false, 0, false, kStateOffLine},  {false, false, 3, false, kStateOnline},
        {false, false, 3, true, kStateTransfers}, {true, true, 2, true, kStateOffLine},
        {true, false, 2, true, kStateTransfers},  {true, false, 2, false, kStateOnline},
        {true, false, 0, false, kStateIdle},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBVSMainFrame::ServerStateFor(c.listening, c.stopped, c.online, c.transfers),
                  c.state)
            << c.listening << c.stopped << c.online << c.transfers;
}

// A session window's larger snapshot is kept only for the sessions a window
// follows, and read again only on the session's notices and the one tick.
TEST(SessionTableModel, FollowedSessionsKeepTheirWindowSnapshot) {
    SessionsHost host;
    CMainFrameHub hub;
    CSessionTableModel model(host, hub);
    std::vector<DWORD> changed, left;
    std::vector<std::time_t> clock;
    QObject::connect(&model, &CSessionTableModel::SessionWindowChanged,
                     [&](DWORD id) { changed.push_back(id); });
    QObject::connect(&model, &CSessionTableModel::SessionLeft,
                     [&](DWORD id) { left.push_back(id); });
    QObject::connect(&model, &CSessionTableModel::ClockTick,
                     [&](std::time_t now) { clock.push_back(now); });
    for (DWORD id : {1u, 2u, 3u}) {
        host.Add(id, "user" + std::to_string(id), "staff");
        emit hub.ServerNotice(NOTIFY_SESSION_ADDED, id);
    }
    host.windows[1].UserID = "user1";

    // Nobody follows a session: the tick reads no window snapshot, and the
    // model has none to give.
    const std::time_t before = std::time(nullptr);
    model.TransferTick();
    EXPECT_TRUE(host.windowReads.empty());
    ASSERT_FALSE(clock.empty());
    EXPECT_GE(clock.back(), before);
    CSessionWindowInfo info;
    EXPECT_FALSE(model.WindowInfo(1, &info));

    // A window follows session 1: the engine is told and the snapshot kept.
    EXPECT_TRUE(model.WatchSession(1));
    EXPECT_TRUE(host.monitored[1]);
    ASSERT_TRUE(model.WindowInfo(1, &info));
    EXPECT_EQ(info.UserID, "user1");
    EXPECT_FALSE(model.WatchSession(9)); // not online
    EXPECT_FALSE(host.monitored.count(9));

    // The tick reads it again and tells only of a change; so do the
    // session's own notices, without waiting for the tick.
    model.TransferTick();
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(host.windowReads[2], 0);
    host.windows[1].FilesUp = 1;
    model.TransferTick();
    EXPECT_EQ(changed, std::vector<DWORD>{1});
    host.windows[1].CurDir = "\\docs";
    emit hub.SessionRefresh(1, 0);
    EXPECT_EQ(changed, (std::vector<DWORD>{1, 1}));
    host.windows[1].Transfer = CTransferSnapshot{};
    host.windows[1].Transfer->Bytes = 4096;
    emit hub.ServerNotice(NOTIFY_SESSION_UPDATED, 1);
    EXPECT_EQ(changed, (std::vector<DWORD>{1, 1, 1}));
    ASSERT_TRUE(model.WindowInfo(1, &info));
    EXPECT_EQ(info.FilesUp, 1);
    EXPECT_EQ(info.CurDir, "\\docs");
    ASSERT_TRUE(info.Transfer);
    EXPECT_EQ(info.Transfer->Bytes, 4096u);
    // Another session's notice reads nothing of session 1.
    const int reads = host.windowReads[1];
    emit hub.SessionRefresh(2, 1);
    emit hub.ServerNotice(NOTIFY_SESSION_UPDATED, 2);
    EXPECT_EQ(host.windowReads[1], reads);

    // A followed session leaves by its notice, or is found gone by the tick.
    host.sessions.erase(1);
    emit hub.ServerNotice(NOTIFY_SESSION_REMOVED, 1);
    EXPECT_EQ(left, std::vector<DWORD>{1});
    EXPECT_FALSE(model.WindowInfo(1, &info));
    model.UnwatchSession(1); // the window that closed on it
    EXPECT_TRUE(model.WatchSession(2));
    host.sessions.erase(2);
    model.TransferTick();
    EXPECT_EQ(left, (std::vector<DWORD>{1, 2}));

    // Two windows on one session: the engine stops sending when both went.
    EXPECT_TRUE(model.WatchSession(3));
    EXPECT_TRUE(model.WatchSession(3));
    model.UnwatchSession(3);
    EXPECT_TRUE(host.monitored[3]);
    EXPECT_TRUE(model.WindowInfo(3, &info));
    model.UnwatchSession(3);
    EXPECT_FALSE(host.monitored[3]);
    EXPECT_FALSE(model.WindowInfo(3, &info));
    EXPECT_EQ(left, (std::vector<DWORD>{1, 2}));

    // The engine closing the session's window ends it as well, ahead of the
    // session's removal, which then tells nothing more.
    EXPECT_TRUE(model.WatchSession(3));
    emit hub.SessionClosed(3);
    EXPECT_EQ(left, (std::vector<DWORD>{1, 2, 3}));
    EXPECT_FALSE(model.WindowInfo(3, &info));
    host.sessions.erase(3);
    emit hub.ServerNotice(NOTIFY_SESSION_REMOVED, 3);
    EXPECT_EQ(left, (std::vector<DWORD>{1, 2, 3}));
}
