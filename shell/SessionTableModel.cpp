#include "shell/SessionTableModel.h"

#include <QTimer>

#include "engine/EngineSink.h"
#include "guibase/GuiEvents.h"
#include "shell/BVSMainFrame.h"
#include "shell/MainFrameHub.h"
#include "shell/TransferMonitor.h"

namespace bv {

namespace {

bool SameTransfer(const CTransferInfo& a, const CTransferInfo& b) {
    return a.StorRunning == b.StorRunning && a.RetrRunning == b.RetrRunning &&
           a.AppeRunning == b.AppeRunning && a.BytesDone == b.BytesDone &&
           a.FileSize == b.FileSize && a.LastClock == b.LastClock && a.Path == b.Path;
}

bool Transferring(const CTransferInfo& info) {
    return FormatTransferRow(info).Direction != CTransferRow::None;
}

} // namespace

CSessionTableModel::CSessionTableModel(IMainFrameHost& host, CMainFrameHub& hub, QObject* parent)
    : QAbstractTableModel(parent), m_host(host) {
    connect(&hub, &CMainFrameHub::ServerNotice, this, &CSessionTableModel::OnServerNotice);
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, &CSessionTableModel::TransferTick);
    m_tick->start(kTransferTickMs);
}

int CSessionTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CSessionTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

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
        return Transferring(row.Transfer);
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
    case kColProgress:
        return Transferring(row.Transfer) ? FormatTransferRow(row.Transfer).Progress : QString();
    case kColPath:
        return Transferring(row.Transfer) ? QString::fromStdString(row.Transfer.Path) : QString();
    default:
        return {};
    }
}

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

bool CSessionTableModel::AnyTransferRunning() const {
    for (const CRow& row : m_rows)
        if (Transferring(row.Transfer))
            return true;
    return false;
}

void CSessionTableModel::Reload() {
    beginResetModel();
    m_rows.clear();
    for (CSessionListEntry& entry : m_host.ListSessions())
        m_rows.push_back(CRow{std::move(entry), {}});
    endResetModel();
    TransferTick();
}

void CSessionTableModel::UpdateSession(DWORD sessionId) {
    CSessionListEntry entry;
    const bool online = m_host.GetSessionListEntry(sessionId, &entry);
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
    if (code == NOTIFY_SESSION_REMOVED) {
        if (const int row = FindRow(sessionId); row >= 0) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }
        return;
    }
    UpdateSession(sessionId);
}

void CSessionTableModel::TransferTick() {
    std::vector<bool> seen(m_rows.size(), false);
    const int count = m_host.SessionCount();
    for (int i = 0; i < count; ++i) {
        CTransferInfo info;
        if (!m_host.GetTransferInfo(i, &info))
            continue;
        const int row = FindRow(info.SessionID);
        if (row < 0)
            continue;
        seen[std::size_t(row)] = true;
        CTransferInfo& kept = m_rows[std::size_t(row)].Transfer;
        if (SameTransfer(kept, info))
            continue;
        kept = std::move(info);
        emit dataChanged(index(row, kColProgress), index(row, kColPath));
    }
    // A session the engine no longer lists transfers nothing.
    for (std::size_t row = 0; row < seen.size(); ++row)
        if (!seen[row] && Transferring(m_rows[row].Transfer)) {
            m_rows[row].Transfer = {};
            emit dataChanged(index(int(row), kColProgress), index(int(row), kColPath));
        }
}

void CSessionGroupFilter::SetGroup(const std::string& group) {
    m_group = group;
    invalidateFilter();
}

bool CSessionGroupFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    if (m_group.empty())
        return true;
    const QModelIndex cell = sourceModel()->index(row, 0, parent);
    return cell.data(CSessionTableModel::kGroupRole).toString().toStdString() == m_group;
}

bool CTransferringSessions::filterAcceptsRow(int row, const QModelIndex& parent) const {
    return sourceModel()
        ->index(row, 0, parent)
        .data(CSessionTableModel::kTransferringRole)
        .toBool();
}

} // namespace bv
