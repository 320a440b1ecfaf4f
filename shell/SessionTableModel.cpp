/*
 * Keeps a Qt table of online sessions read from an ISessionSource: each row holds a session's list
 * entry and the last snapshot of its transfer, and a separate map holds a window snapshot for each
 * session a window follows. Hub notices change the rows: a code without NOTIFY_SESSION_FLAG
 * reloads everything, a removal drops one row, and any other session notice re-reads that one
 * session and its window snapshot. A timer started in the constructor calls TransferTick, which
 * refreshes the transfer snapshots, re-reads every followed session and emits ClockTick when the
 * wall-clock second changes. Followed sessions are counted per window in m_watched; the engine's
 * monitoring is switched on at the first watch and off at the last unwatch. The two proxy filters
 * pick rows through the model's custom roles.
 */
#include "shell/SessionTableModel.h"

#include <QTimer>
#include <algorithm>

#include "engine/EngineSink.h"
#include "guibase/GuiEvents.h"
#include "shell/MainFrameHub.h"
#include "shell/SessionSource.h"
#include "shell/TransferMonitor.h"

namespace bv {

namespace {

// Compares the transfer kind, the clock and the fields the progress and path cells are built from.
// When all of them match, TransferTick emits nothing, so views are not repainted on every 500 ms
// tick.
bool SameTransfer(const CTransferInfo& a, const CTransferInfo& b) {
    return a.State.Transfer == b.State.Transfer && a.BytesDone == b.BytesDone &&
           a.FileSize == b.FileSize && a.LastClock == b.LastClock && a.Path == b.Path;
}

} // namespace

// The constructor does not read any sessions, so the table stays empty until Reload or a session
// notice fills it. The timer is started here, so the first TransferTick runs kTransferTickMs after
// construction.
CSessionTableModel::CSessionTableModel(ISessionSource& source, CMainFrameHub& hub, QObject* parent)
    : QAbstractTableModel(parent), m_source(source) {
    connect(&hub, &CMainFrameHub::ServerNotice, this, &CSessionTableModel::OnServerNotice);
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, &CSessionTableModel::TransferTick);
    m_tick->start(kTransferTickMs);
    connect(&hub, &CMainFrameHub::SessionRefresh, this, &CSessionTableModel::OnSessionRefresh);
    connect(&hub, &CMainFrameHub::SessionClosed, this, &CSessionTableModel::OnSessionClosed);
}

// This is a flat table: a valid parent index has no children, which is what Qt expects from a
// table model.
int CSessionTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CSessionTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// The custom roles answer for any column, so the proxies can read them from column 0. Only
// DisplayRole goes on to the column switch; every other role gets an empty QVariant.
QVariant CSessionTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CRow& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case kSessionIdRole:
        return QVariant::fromValue(row.Entry.SessionID);
    case kGroupRole:
        return QString::fromStdString(row.Entry.GroupName);
    case kTransferringRole:
        return IsTransferRunning(row.Transfer);
    case Qt::DisplayRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case kColUser:
        return QString::fromStdString(row.Entry.UserID);
    case kColAddress:
        return QString::fromStdString(row.Entry.IP);
    case kColGroup:
        return QString::fromStdString(row.Entry.GroupName);
    // The progress and path cells are blank when the row's last snapshot shows no running
    // transfer, even if that snapshot still holds an old path.
    case kColProgress:
        return IsTransferRunning(row.Transfer) ? FormatTransferRow(row.Transfer).Progress
                                               : QString();
    case kColPath:
        return IsTransferRunning(row.Transfer) ? QString::fromStdString(row.Transfer.Path)
                                               : QString();
    default:
        return {};
    }
}

// Does a linear search in row order and returns -1 when the session is not listed. Callers treat
// -1 as "not in the table".
int CSessionTableModel::FindRow(DWORD sessionId) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Entry.SessionID == sessionId)
            return int(i);
    return -1;
}

bool CSessionTableModel::FindEntry(DWORD sessionId, CSessionListEntry* entry) const {
    const int row = FindRow(sessionId);
    if (row < 0)
        return false;
    *entry = Entry(row);
    return true;
}

std::vector<CSessionListEntry> CSessionTableModel::Entries() const {
    std::vector<CSessionListEntry> entries;
    entries.reserve(m_rows.size());
    for (const CRow& row : m_rows)
        entries.push_back(row.Entry);
    return entries;
}

// Skips empty group names and drops duplicates with a linear find. Example: rows with the groups
// "a", "", "b", "a" give {"a", "b"}.
std::vector<std::string> CSessionTableModel::GroupNames() const {
    std::vector<std::string> names;
    for (const CRow& row : m_rows) {
        const std::string& group = row.Entry.GroupName;
        if (!group.empty() && std::find(names.begin(), names.end(), group) == names.end())
            names.push_back(group);
    }
    return names;
}

bool CSessionTableModel::AnyTransferRunning() const {
    for (const CRow& row : m_rows)
        if (IsTransferRunning(row.Transfer))
            return true;
    return false;
}

// Resets the whole model, which leaves every transfer snapshot at its default. The TransferTick
// call at the end fills the snapshots at once instead of waiting for the timer.
void CSessionTableModel::Reload() {
    beginResetModel();
    m_rows.clear();
    for (CSessionListEntry& entry : m_source.ListSessions())
        m_rows.push_back(CRow{std::move(entry), {}});
    endResetModel();
    TransferTick();
}

// One read of the source gives three outcomes. A session that is offline but listed has its row
// removed. A session that is online but not listed is appended at the end. A session that is
// online and listed gets its entry replaced in place, keeps its transfer snapshot, and has every
// column reported as changed.
void CSessionTableModel::UpdateSession(DWORD sessionId) {
    CSessionListEntry entry;
    const bool online = m_source.GetSessionListEntry(sessionId, &entry);
    const int row = FindRow(sessionId);
    if (!online) {
        if (row >= 0) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }
        return;
    }
    if (row < 0) {
        const int end = rowCount();
        beginInsertRows({}, end, end);
        m_rows.push_back(CRow{std::move(entry), {}});
        endInsertRows();
        return;
    }
    m_rows[std::size_t(row)].Entry = std::move(entry);
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

void CSessionTableModel::OnServerNotice(DWORD code, DWORD sessionId) {
    if (!(code & NOTIFY_SESSION_FLAG)) {
        Reload();
        return;
    }
    // A removal drops the followed entry however many windows follow the session. SessionLeft is
    // emitted only if the session was followed.
    if (code == NOTIFY_SESSION_REMOVED) {
        if (const int row = FindRow(sessionId); row >= 0) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }
        if (m_watched.erase(sessionId))
            emit SessionLeft(sessionId);
        return;
    }
    // The row is re-read first, then the window snapshot. ReadWindowInfo returns at once for a
    // session that no window follows.
    UpdateSession(sessionId);
    ReadWindowInfo(sessionId);
}

void CSessionTableModel::TransferTick() {
    // Keeps one flag per row as the rows stand when the tick starts. The source is walked by
    // index, and entries whose session has no row are ignored.
    std::vector<bool> seen(m_rows.size(), false);
    const int count = m_source.SessionCount();
    for (int i = 0; i < count; ++i) {
        CTransferInfo info;
        if (!m_source.GetTransferInfo(i, &info))
            continue;
        const int row = FindRow(info.SessionID);
        if (row < 0)
            continue;
        seen[std::size_t(row)] = true;
        CTransferInfo& kept = m_rows[std::size_t(row)].Transfer;
        if (SameTransfer(kept, info))
            continue;
        // Only a snapshot that changed is stored, and only the cells from kColProgress to kColPath
        // are reported.
        kept = std::move(info);
        emit dataChanged(index(row, kColProgress), index(row, kColPath));
    }
    // A session the engine no longer lists transfers nothing.
    for (std::size_t row = 0; row < seen.size(); ++row)
        if (!seen[row] && IsTransferRunning(m_rows[row].Transfer)) {
            // A row that the source did not report on this tick but that still shows a running
            // transfer is cleared, so its progress and path cells go blank.
            m_rows[row].Transfer = {};
            emit dataChanged(index(int(row), kColProgress), index(int(row), kColPath));
        }
    // Followed sessions are re-read on every tick as well as on notices.
    ReadWatchedSessions();
    // The tick runs every 500 ms, but ClockTick fires only when time() returns a value different
    // from the last one, which is at most once per second while the clock moves forward.
    if (const std::time_t now = std::time(nullptr); now != m_lastClock) {
        m_lastClock = now;
        emit ClockTick(now);
    }
}

// Rejects session id 0. A further window on a session that is already followed only raises the
// count, with no new read and no second call to the engine. The first watch stores nothing and
// returns false if the window read fails.
bool CSessionTableModel::WatchSession(DWORD sessionId) {
    if (!sessionId)
        return false;
    if (auto it = m_watched.find(sessionId); it != m_watched.end()) {
        ++it->second.Windows;
        return true;
    }
    CWatched watched;
    if (!m_source.GetSessionWindowInfo(sessionId, &watched.Info))
        return false;
    watched.Windows = 1;
    m_watched.emplace(sessionId, std::move(watched));
    // From now on the engine sends the session's log lines and refresh notices.
    m_source.SetSessionMonitored(sessionId, true);
    return true;
}

// Ignores ids that are not followed. The entry and the engine's monitoring stay in place until the
// window count reaches zero.
void CSessionTableModel::UnwatchSession(DWORD sessionId) {
    auto it = m_watched.find(sessionId);
    if (it == m_watched.end() || --it->second.Windows > 0)
        return;
    m_watched.erase(it);
    m_source.SetSessionMonitored(sessionId, false);
}

// Answers from the stored snapshot only; it does not ask the source.
bool CSessionTableModel::WindowInfo(DWORD sessionId, CSessionWindowInfo* info) const {
    auto it = m_watched.find(sessionId);
    if (it == m_watched.end())
        return false;
    *info = it->second.Info;
    return true;
}

bool CSessionTableModel::ReadSessionDetails(DWORD sessionId, CSessionWindowInfo* info) const {
    // Reads fresh from the source and stores nothing. The FindRow check limits it to sessions the
    // table lists.
    return FindRow(sessionId) >= 0 && m_source.GetSessionWindowInfo(sessionId, info);
}

void CSessionTableModel::ReadWindowInfo(DWORD sessionId) {
    auto it = m_watched.find(sessionId);
    if (it == m_watched.end())
        return;
    CSessionWindowInfo info;
    // A failed read counts as the session having ended: its entry is dropped whatever its window
    // count, and SessionLeft is emitted.
    if (!m_source.GetSessionWindowInfo(sessionId, &info)) {
        m_watched.erase(it);
        emit SessionLeft(sessionId);
        return;
    }
    // An unchanged snapshot emits nothing, so windows redraw only when something really changed.
    if (it->second.Info == info)
        return;
    it->second.Info = std::move(info);
    emit SessionWindowChanged(sessionId);
}

void CSessionTableModel::ReadWatchedSessions() {
    // A window told of a change or an end may stop or start following.
    std::vector<DWORD> ids;
    // Copies the keys first, because the loop stays valid only if m_watched is not changed
    // underneath a live iterator.
    ids.reserve(m_watched.size());
    for (const auto& [id, watched] : m_watched)
        ids.push_back(id);
    for (DWORD id : ids)
        ReadWindowInfo(id);
}

void CSessionTableModel::OnSessionRefresh(DWORD sessionId, int /*part*/) {
    // The snapshot holds both parts: the window shows whatever changed.
    ReadWindowInfo(sessionId);
}

void CSessionTableModel::OnSessionClosed(DWORD sessionId) {
    // The engine closes the session's window as the session ends, before the
    // session leaves the list; a window that could not follow it closes too.
    m_watched.erase(sessionId);
    // Emits SessionLeft even for a session that was not followed, so any window attached to it
    // closes.
    emit SessionLeft(sessionId);
}

void CSessionGroupFilter::SetGroup(const std::string& group) {
    m_group = group;
    // Makes the proxy run filterAcceptsRow again over every source row.
    invalidateFilter();
}

bool CSessionGroupFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    if (m_group.empty())
        return true;
    const QModelIndex cell = sourceModel()->index(row, 0, parent);
    // The group travels through kGroupRole as a QString and is converted back before it is
    // compared exactly with m_group.
    return cell.data(CSessionTableModel::kGroupRole).toString().toStdString() == m_group;
}

bool CTransferringSessions::filterAcceptsRow(int row, const QModelIndex& parent) const {
    return sourceModel()
        ->index(row, 0, parent)
        .data(CSessionTableModel::kTransferringRole)
        .toBool();
}

} // namespace bv
