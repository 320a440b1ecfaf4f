#pragma once
// The server log window and the group log windows: one-column lists of the
// log lines the hub hands them, formatted after the screen switches of the
// server's or the group's log settings.
//
// The log writer never waits for a window: lines reach the hub as posted
// events, each window only queues what it is given and formats and appends
// the queue at most every 100 ms, keeping at most 150 lines. A
// window that falls behind a flood thus drops its oldest lines at once,
// never a line of the log files.
#include <QElapsedTimer>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/LogItem.h"
#include "shell/DocTemplates.h"
#include "store/Records.h"
#include "toolkit/FullRowList.h"

class QMenu;

namespace bv {

class CWriteLogManager;

namespace tk {
class CFullRowListCtrl;
class FullRowListModel;
} // namespace tk

// Images of the line kinds; the clipboard copy writes their letters.
enum ELogLineImage {
    kLogImageRaw = 0,
    kLogImageServer,
    kLogImageDownload,
    kLogImageUpload,
    kLogImageCommand,
    kLogImageReply,
    kLogImageError,
    kLogImageHint,
};
inline constexpr char kLogLineLetters[] = "iSDUCRE?";
// The item value of a hint line.
inline constexpr quint64 kLogHintData = 0x1010;
inline constexpr int kLogViewMaxRows = 150;

struct CLogViewLine {
    QString Text;
    int Image = kLogImageRaw;
};

// The line a window shows for a record, or nothing when the window does not
// show it. `serverView` adds the group column and drops empty texts.
std::optional<CLogViewLine> FormatLogViewLine(const CLogItem& item, const CLogConfig& log,
                                              bool serverView);
// The line a session window shows after its account's log settings: the
// server's layout with the group column, an empty text kept.
std::optional<CLogViewLine> FormatSessionLogLine(const CLogItem& item, const CLogConfig& log);
// TRUE when the window shows the two hint lines instead of lines.
// The image strip of the log line kinds (also the security events' images);
// kinds the built-in strip lacks get a small lettered square of their own,
// so every row keeps an image.
res::CImageList LineImages();
bool LogDisplayIsOff(const CLogConfig& log);
// "[letter] text\r\n" for every line, in order.
QString LogViewClipboardText(const tk::FullRowListModel& model);

// The commands of the log lists' right-click menu.
enum ELogCommand {
    ID_LOG_SETTINGS = 32829,
    ID_LOG_CLEAR = 32824,
    ID_LOG_OPEN_FILE = 32854,
    ID_LOG_COPY = 57634,
};
// The right-click menu of a log list (menu 142), owned by `owner` and deleted
// when it closes: the log settings only on a hint line (`onHint`), opening
// the file only when `canOpenFile`; each command calls `run` with its id.
QMenu* MakeLogMenu(QWidget* owner, bool onHint, bool canOpenFile,
                   const std::function<void(int)>& run);
// A list of log lines as every log window shows them: one column headed
// `header`, the line-kind images, full-row selection, at most 150 lines.
tk::CFullRowListCtrl*
MakeLogList(QWidget* parent, const QString& header, int width,
            tk::CFullRowListCtrl::Kind kind = tk::CFullRowListCtrl::Kind::Window);
// Sizes the one column to its widest line or its header; with `newRows`, only
// the last `newRows` lines are measured and the column only widens.
void FitLogColumn(tk::CFullRowListCtrl* list, int newRows = -1);
// Picture number `index` of an icon file chosen for a group or an account
// (an .ico file holds several; a .png or .svg one); null when there is none.
QIcon IconFromFile(const std::string& file, int index);
// The same read on a pool thread (an icon file is any path the settings
// name), handed to `done` on the window's thread unless `owner` is gone by
// then; nothing is handed on when there is no picture.
void IconFromFileLater(const std::string& file, int index, QObject* owner,
                       std::function<void(const QIcon&)> done);

// A log list with what every log window offers on it: the two hint lines
// while the display is off, the right-click menu that makes the clicked line
// current, clearing, copying, opening today's file, and the log settings
// from a hint line (menu or double click). The window says where its lines
// come from.
class CLogPane : public QWidget {
    Q_OBJECT
public:
    struct Source {
        // The log settings that apply now; nothing when their owner is gone.
        std::function<std::optional<CLogConfig>()> Config;
        // Today's file name under the settings' folder; FALSE when unknown.
        std::function<bool(CWriteLogManager&, const CLogConfig&, std::string&)> FileName;
        // Opens the editor of these log settings.
        std::function<void()> OpenSettings;
        // Called before the lines are cleared.
        std::function<void()> Cleared;
        // The first hint line's text.
        unsigned DisplayOffText = 0;
    };
    // A log window's pane holds a list window; a pane placed in a form holds
    // a list control (`kind`).
    CLogPane(QWidget* parent, CBVSMainFrame& frame, const QString& header, int width, Source source,
             tk::CFullRowListCtrl::Kind kind = tk::CFullRowListCtrl::Kind::Window);

    tk::CFullRowListCtrl* List() const { return m_list; }
    // Appends lines, keeping the last in view; `fit` sizes the column again
    // (to these lines and any appended without a fit before them).
    void Append(std::vector<tk::ListRow> rows, bool fit = true);
    void ShowHint();
    void ClearLines();
    void CopyLines();
    void OpenLogFile();
    void OpenLogSettings() { m_source.OpenSettings(); }
    // The path of today's log file, or empty when there is none to open.
    std::string LogFilePath() const;
    // The right-click menu as it would show now (deleted when closed).
    QMenu* MakeContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CBVSMainFrame& m_frame;
    Source m_source;
    tk::CFullRowListCtrl* m_list = nullptr;
    // Lines appended since the column was last fitted: the next fit
    // measures them too, as a fit takes in every line.
    int m_unfitted = 0;
};

class CLogListView : public CMonitorView {
    Q_OBJECT
public:
    ~CLogListView() override;
    // Takes a line for this window; it shows once the event loop turns.
    void Queue(std::unique_ptr<CLogItem> item);

    tk::CFullRowListCtrl* List() const { return m_pane->List(); }
    // Formats and appends whatever is queued now (the window does it by
    // itself once per event-loop turn).
    void Flush();
    // The right-click commands.
    void ClearLines() { m_pane->ClearLines(); }
    void CopyLines() { m_pane->CopyLines(); }
    void OpenLogFile() { m_pane->OpenLogFile(); }
    void OpenLogSettings() { m_pane->OpenLogSettings(); }
    std::string LogFilePath() const { return m_pane->LogFilePath(); }
    QMenu* MakeContextMenu() { return m_pane->MakeContextMenu(); }

protected:
    CLogListView(CBVSDoc& doc, CBVSMainFrame& frame, bool serverView);
    // The log settings that apply now; nothing when the group is gone.
    std::optional<CLogConfig> LogConfig() const;

    CBVSMainFrame& m_frame;
    const bool m_serverView;
    std::string m_group;

private:
    CLogPane* m_pane = nullptr;
    std::vector<std::unique_ptr<CLogItem>> m_pending;
    bool m_flushQueued = false;
    QElapsedTimer m_sinceFlush; // invalid until the first batch
};

class CBVServerLogView : public CLogListView {
    Q_OBJECT
public:
    CBVServerLogView(CBVSDoc& doc, CBVSMainFrame& frame);
    ~CBVServerLogView() override;
    void AddLogRecord(std::unique_ptr<CLogItem> item) { Queue(std::move(item)); }
};

// The server log window while it is open.
extern QPointer<CBVServerLogView> g_pServerLogView;

class CBVGroupLogView : public CLogListView, public IGroupLogView {
    Q_OBJECT
public:
    CBVGroupLogView(CBVSDoc& doc, CBVSMainFrame& frame);
    ~CBVGroupLogView() override;
    // Takes the group, its title and icon, and joins the group windows' list.
    void SetGroupName(const std::string& group);
    const std::string& Group() const { return m_group; }
    void AddLogRecord(std::unique_ptr<CLogItem> item) override { Queue(std::move(item)); }
    void CloseView() override;
};

// The server log's MDI frame. It also takes every right click that reaches
// it, so one on its caption opens no window menu.
class CBVServerLogChildFrame : public CBVSChildFrame {
    Q_OBJECT
public:
    using CBVSChildFrame::CBVSChildFrame;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// A group log's MDI frame.
class CBVGroupLogChildFrame : public CBVSChildFrame {
    Q_OBJECT
public:
    using CBVSChildFrame::CBVSChildFrame;
};

} // namespace bv
