#pragma once
// The monitoring windows as documents made from seven templates, the frames
// they open in (an MDI child, or a top-level window for a session), the
// window tabs that list them, and the MDI area with its tiled background.
#include <QBrush>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guibase/HubTargets.h"
#include "shell/CommandTarget.h"

class QTabBar;
class QListWidget;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace bv::tk {
class CPercentProgressCtrl;
class CRoundRectButton;
class CFullRowListCtrl;
} // namespace bv::tk

namespace bv {

class CBVSDoc;
class CBVSMainFrame;
class CLogPane;
class CSessionTableModel;
struct CSessionTexts;
struct CSessionWindowInfo;

// The kinds of window, in the order their templates are registered. The
// program finds a template and its open windows by kind, never by a text a
// language pack may change.
enum class EWindowKind {
    Session,
    SessionFrame,
    ServerLog,
    GroupLog,
    BlackList,
    TransferMonitor,
    ConnectionBoard,
};

struct CDocTemplate {
    EWindowKind Kind;
    // Also the id of its document string, whose second field is the name.
    unsigned ResourceID;
    bool TopLevel;
    int TabImage; // -1: the frame's own icon is appended to the tab images
    // The help context a window of this kind sets while it is active.
    int HelpContext;
    // Read when asked, so a language pack's table shows in the next window.
    QString DocumentName() const;
};

const std::vector<CDocTemplate>& DocTemplates();
const CDocTemplate& DocTemplate(EWindowKind kind);

// The view every window kind shows until its own view exists. The next
// monitoring-window step replaces each subclass by the real view.
// While its window is the active one, a view answers the main window's
// commands that act on it; by default none.
class CMonitorView : public QWidget, public CCommandTarget {
    Q_OBJECT
public:
    CMonitorView(CBVSDoc& doc, const QString& description);
    ~CMonitorView() override;
    CBVSDoc& Document() const { return m_doc; }
    // The session this view shows; 0 for a view of no session.
    virtual DWORD SessionKey() const { return 0; }
    bool OnUpdateCommand(tk::CommandState&) const override { return false; }
    void OnCommand(int) override {}
    // The area a form view's controls were designed for; invalid for a view
    // that is no form.
    virtual QSize FormDesignSize() const { return {}; }

protected:
    // A view that lays out its own widgets.
    explicit CMonitorView(CBVSDoc& doc);
    // The first showing shrinks the frame to fit the form.
    void showEvent(QShowEvent* event) override;

private:
    CBVSDoc& m_doc;
    QListWidget* m_lines = nullptr;
    bool m_fittedFrame = false;
};

class CBVSView : public CMonitorView {
    Q_OBJECT
public:
    CBVSView(CBVSDoc& doc, CBVSMainFrame& frame);
    ~CBVSView() override;
    void AttachSession(DWORD sessionId);
    DWORD SessionKey() const override { return m_sessionId; }
    // The session menu of the main window: disconnect, disconnect onto the
    // black list, and onto the black list only.
    bool OnUpdateCommand(tk::CommandState& state) const override;
    void OnCommand(int id) override;
    void AddLogRecord(std::unique_ptr<CLogItem> item);
    // Shows the session again (part 0 everything, part 1 the transfer).
    void UpdateSessionInfo(int part);
    void CloseView();
    // The text of a control by its number (1151 to 1167), for tests.
    QString ControlText(int id) const;
    int TransferPercent() const;
    tk::CFullRowListCtrl* LogList() const;
    // Opens the folder on disk when it lies inside the session's root;
    // FALSE, reported as a failed system call, when it is gone, is no
    // folder, lies outside the root or the opener refused.
    bool OpenRealFolder();
    std::string RealPath() const { return m_realPath; }
    // The form's design area: the view scrolls it when smaller.
    QSize FormDesignSize() const override;

    // The etched lines of the form, named by their control numbers.
    static constexpr int kAccountSeparator = 1160;
    static constexpr int kUsageSeparator = 1161;
    static constexpr int kPathSeparator = 1162;

private:
    // The form, part by part: the session's rows with their separators, the
    // transfer box, the log; then the commands and the session's notices.
    void BuildSessionRows(QVBoxLayout& outer);
    void BuildTransferBox(QVBoxLayout& outer);
    void BuildLogPane(QVBoxLayout& outer);
    void ConnectCommands();
    void WatchSessionNotices();
    // A value label of the form, kept under its control number.
    QLabel* AddValueLabel(int id);
    // The height of a row of text, which the buttons and gauges keep to.
    int RowHeight() const;
    void UpdateTimeLine(std::time_t now);
    void ShowTexts(const CSessionTexts& texts, int part);
    // Both parts from the session's snapshot in the sessions model.
    void ShowSession();
    void StopWatching();
    // The attached session's last snapshot; FALSE while none is attached.
    bool Snapshot(CSessionWindowInfo* info) const;

    CBVSMainFrame& m_frame;
    QPointer<CSessionTableModel> m_sessions;
    DWORD m_sessionId = 0;
    // The model keeps the session's snapshot for this window.
    bool m_watching = false;
    std::string m_titleUser; // the account the caption names
    std::string m_virtualPath;
    std::string m_realPath;
    std::string m_realRoot;
    QWidget* m_form = nullptr;
    QLabel* m_labels[20] = {};
    CLogPane* m_log = nullptr;
    tk::CPercentProgressCtrl* m_quota = nullptr;
    tk::CPercentProgressCtrl* m_progress = nullptr;
    tk::CRoundRectButton* m_traceButton = nullptr;
    tk::CRoundRectButton* m_exploreButton = nullptr;
};

// The empty document of every window: a title and its one view.
class CBVSDoc : public QObject {
    Q_OBJECT
public:
    explicit CBVSDoc(const CDocTemplate& docTemplate) : m_template(docTemplate) {}
    const CDocTemplate& Template() const { return m_template; }
    QString Title() const { return m_title; }
    void SetTitle(const QString& title);
    CMonitorView* View() const { return m_view; }
    void SetView(CMonitorView* view) { m_view = view; }
    // The frame the view lives in: a QMdiSubWindow or a top-level window.
    QWidget* Frame() const { return m_frame; }
    void SetFrame(QWidget* frame) { m_frame = frame; }

signals:
    void titleChanged(const QString& title);

private:
    const CDocTemplate& m_template;
    QString m_title;
    QPointer<CMonitorView> m_view;
    QPointer<QWidget> m_frame;
};

// What both frame kinds do for their document: the frame carries the
// document's title and remembered size, focus or a click selects the
// window's tab and help, and the main window hears once that the frame went
// (at its close, or at its destruction when it was never closed).
class CDocFrameLink {
public:
    CDocFrameLink(QWidget& frame, CBVSMainFrame& main, std::unique_ptr<CBVSDoc> doc);
    ~CDocFrameLink();
    CBVSDoc& Document() const { return *m_doc; }
    // After the frame's own close handling.
    void Closed(QCloseEvent* event);
    // The frame got the focus or became the active window.
    void Activated();
    // An event of the frame or of any widget in it: a left or right click
    // makes the window's help current.
    void Filter(QEvent* event);
    // Called first in the frame's destructor, before the view goes.
    void Destroyed();

private:
    QWidget& m_frame;
    CBVSMainFrame& m_main;
    std::unique_ptr<CBVSDoc> m_doc;
    std::unique_ptr<QObject> m_watcher;
    bool m_gone = false;
};

// The MDI child frame of every kind; remembers its kind's place and size.
class CBVSChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    CBVSChildFrame(CBVSMainFrame& main, std::unique_ptr<CBVSDoc> doc);
    ~CBVSChildFrame() override;
    CBVSDoc& Document() const { return m_link.Document(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    CDocFrameLink m_link;
};

// The session window in a top-level frame of its own, without a menu.
class CSOFrame : public QWidget {
    Q_OBJECT
public:
    CSOFrame(CBVSMainFrame& main, std::unique_ptr<CBVSDoc> doc);
    ~CSOFrame() override;
    CBVSDoc& Document() const { return m_link.Document(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    CDocFrameLink m_link;
};

// The MDI area; Shift+Ctrl+Alt with a right click picks a tiled background
// bitmap (Cancel removes it).
class CMDIClientWnd : public QMdiArea {
    Q_OBJECT
public:
    explicit CMDIClientWnd(QWidget* parent = nullptr);
    // The one background picture, whoever sets it (the administrator's pick
    // or a skin's picture, event 0x83F1): it replaces the one before, and an
    // empty pixmap leaves the area's normal background.
    bool SetBackground(const QPixmap& pixmap);
    bool HasBackground() const { return !m_background.isNull(); }
    // Asks for the bitmap file; tests replace it.
    std::function<QString()> PickFile;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QPixmap m_background;
    // What the area shows without a picture.
    QBrush m_normal;
};

} // namespace bv
