#pragma once
// The navigation pane docked at the side of the main window. Its server page
// shows the address and port the server listens on, the limits and the free
// space of every file system the accounts use; its connections page lists the
// online sessions, filtered by group, and opens, kicks or black-lists them.
// The main window hands it every server notice.
#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "shell/CommandIds.h"
#include "shell/CommandTarget.h"
#include "shell/SessionInfo.h"
#include "toolkit/ScrollDialog.h"

class QComboBox;
class QLabel;
class QMenu;
class QTimer;

namespace bv {

namespace tk {
class CFullRowListCtrl;
class CTabSheet;
class FullRowProxyModel;
} // namespace tk

class CBVSMainFrame;
class CConnectPageFilter;
struct CSettingsSnapshot;

// When a row's image is computed: a full refill leaves out the
// virtual-folder step that an update adds.
enum class ESessionImageFor { Refill, Update };

// The image of a session's row (bitmap 137) from its state bits.
int SessionImageIndex(const CSessionState& state, ESessionImageFor when);

// One file system that holds a folder or file the settings name, with its
// sizes in KB as texts.
struct CFileSystemSpace {
    std::string MountPoint;
    std::string Total;
    std::string Free;
};

// The file systems holding the server's log folder and every group's and
// account's home, login message file, log folder and folder rules, once
// each, in the order of their mount points. Paths that are not absolute are
// skipped; a file system whose size cannot be read is left out.
std::vector<CFileSystemSpace> UsedFileSystems(const CSettingsSnapshot& settings);

// A page of the pane: a scrolling dialog whose controls keep their design
// size and grow with the pane beyond it.
class CInfoPage : public tk::CScrollDialog {
    Q_OBJECT
public:
    explicit CInfoPage(QWidget* parent);

protected:
    // Called once the page's controls are laid out on Content().
    void SetDesignSize(QSize design);
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitContent();
    QSize m_design;
};

class CInfoServerPage : public CInfoPage {
    Q_OBJECT
public:
    CInfoServerPage(CBVSMainFrame& frame, QWidget* parent);

    // The settings texts, then the file-system list.
    void Refresh();
    void RefreshSettingsTexts();
    void RefreshDriveList();

    QLabel* HomeIPText() const { return m_homeIP; }
    QLabel* PortText() const { return m_port; }
    QLabel* MaxConnectText() const { return m_maxConnect; }
    QLabel* MaxSpeedText() const { return m_maxSpeed; }
    tk::CFullRowListCtrl* DriveList() const { return m_drives; }

private:
    CBVSMainFrame& m_frame;
    QLabel* m_homeIP = nullptr;
    QLabel* m_port = nullptr;
    QLabel* m_maxConnect = nullptr;
    QLabel* m_maxSpeed = nullptr;
    tk::CFullRowListCtrl* m_drives = nullptr;
};

class CInfoConnectPage : public CInfoPage, public CCommandTarget {
    Q_OBJECT
public:
    CInfoConnectPage(CBVSMainFrame& frame, QWidget* parent);

    // Refills the group filter (all groups selected) and the count; the
    // session list stays as it is.
    void Reload();
    // Lists every online session that the selected group lets through.
    void Refill();
    // A session was added, updated or removed.
    void OnSessionNotify(DWORD code, DWORD sessionId);

    // The session menu for the selected row; nullptr without one.
    QMenu* MakeContextMenu();
    // A command of the session menu on the selected row's session.
    void RunCommand(int id);
    // The session window key opens the window of the selected row's session.
    bool OnUpdateCommand(tk::CommandState& state) const override {
        return state.id == cmd::kSessionWindow;
    }
    void OnCommand(int id) override { RunCommand(id); }

    QComboBox* GroupCombo() const { return m_groups; }
    QLabel* CountText() const { return m_count; }
    tk::CFullRowListCtrl* SessionList() const { return m_sessions; }
    // The rows shown: the session model's sessions of the group filter.
    tk::FullRowProxyModel* SessionRows() const { return m_rows; }
    const std::string& GroupFilter() const { return m_filter; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void UpdateCount();

    CBVSMainFrame& m_frame;
    QComboBox* m_groups = nullptr;
    QLabel* m_count = nullptr;
    tk::CFullRowListCtrl* m_sessions = nullptr;
    CConnectPageFilter* m_groupFilter = nullptr;
    tk::FullRowProxyModel* m_rows = nullptr;
    // The group whose sessions are listed; empty lists every session.
    std::string m_filter;
    // Sessions added since the last refill and not yet updated: listed
    // without texts whatever the filter.
    std::set<DWORD> m_fresh;
    // Sessions updated since the last refill: their images take the
    // virtual-folder step.
    std::set<DWORD> m_updated;
};

class CInfoPaneDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 10000;
    enum EPage { kServerPage = 0, kConnectPage = 1 };

    explicit CInfoPaneDlg(CBVSMainFrame& frame, QWidget* parent = nullptr);

    // Every notice the main window receives: settings (1), accounts (2) and
    // the session notices (bit 0x8000).
    void OnServerNotify(DWORD code, DWORD sessionId);
    void SelectPage(EPage page);
    // The timer's refresh of the server page; FALSE while one is running.
    bool RefreshFromTimer();

    tk::CTabSheet* Tabs() const { return m_tabs; }
    CInfoServerPage* ServerPage() const { return m_server; }
    CInfoConnectPage* ConnectPage() const { return m_connect; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void WatchInput(QWidget* widget);
    bool TranslateAccelerator(const QKeyEvent& key);

    CBVSMainFrame& m_frame;
    tk::CTabSheet* m_tabs = nullptr;
    CInfoServerPage* m_server = nullptr;
    CInfoConnectPage* m_connect = nullptr;
    QTimer* m_timer = nullptr;
    bool m_bRefreshing = false;
};

} // namespace bv
