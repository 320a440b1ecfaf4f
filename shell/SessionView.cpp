/*
 * Builds the session window as a scrolling form with three parts: the session rows, a transfer box
 * and a log pane, all filled from the followed session's snapshot in the sessions model.
 * AttachSession starts following a session through WatchSession. From then on, the view redraws on
 * SessionWindowChanged, updates its time line on ClockTick, appends the hub's log records for that
 * session, and closes its frame on SessionLeft. FormatSessionTexts turns a snapshot into display
 * strings and gauge values. ShowTexts writes part 0 (account, usage and paths) or part 1
 * (transfer) into value labels held in a table indexed through Slot. Each successful WatchSession
 * is paired with StopWatching, which runs on re-attach, on close and in the destructor.
 */
#include "shell/SessionView.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "services/OSCallError.h"
#include "services/WriteLogManager.h"
#include "shell/BVSMainFrame.h"
#include "shell/DocTemplates.h"
#include "shell/EasyMove.h"
#include "shell/LogViews.h"
#include "shell/SessionMenu.h"
#include "shell/SessionTableModel.h"
#include "store/Snapshot.h"
#include "store/SystemUtil.h"
#include "store/Users.h"
#include "toolkit/FullRowList.h"
#include "toolkit/OwnerDrawnMenu.h"
#include "toolkit/RoundButton.h"
#include "toolkit/TextProgressBar.h"

namespace bv {

namespace {

// The width passed to the log pane for its column.
constexpr int kLogColumnWidth = 500;
// The form's design area: as wide as the widest rows need, as tall as its
// rows with this many log lines.
constexpr int kFormDesignWidth = 480;
// Used by BuildLogPane when it works out the list's minimum height.
constexpr int kLogLinesShown = 4;
// The body's menu leaves out the two "show the session window" entries.
constexpr int kBodyMenuSkipped = 2;
// An etched line: a dark pixel row over a light one.
constexpr int kSeparatorHeight = 2;

// Hands a watched object's events to a function of the view.
class CEventHook : public QObject {
public:
    using Handler = std::function<bool(QObject*, QEvent*)>;
    CEventHook(QObject* parent, Handler handler) : QObject(parent), m_handler(std::move(handler)) {}
    // Every event of every watched object passes through the handler; a true result swallows the
    // event.
    bool eventFilter(QObject* watched, QEvent* event) override { return m_handler(watched, event); }

private:
    Handler m_handler;
};

// The account's log settings as they are now; nothing when the account is gone.
std::optional<CLogConfig> AccountLog(const std::string& account) {
    // Reads the current settings on every call, so a changed log setup applies from the next
    // record on.
    auto settings = CurrentSettings();
    const CUser* user = settings->Users.FindUser(account);
    if (!user)
        return std::nullopt;
    return user->Log;
}

QString ConnectText(std::time_t when) {
    std::tm local{};
    // Formats the time in local time as year-month-day(hour:minute:second); the result is far
    // shorter than the 64-byte buffer.
    localtime_r(&when, &local);
    char buffer[64] = {};
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d(%H:%M:%S)", &local);
    return QString::fromLatin1(buffer);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Each search restarts where the last replacement was made, so runs collapse fully. Example:
// replacing "//" with "/" in "a///b" gives "a//b" and then "a/b".
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to);
    return text;
}

bool IsRoot(const std::string& folder) {
    // Either separator on its own counts as the root folder.
    return folder == "/" || folder == "\\";
}

QString Span(long long seconds) {
    // A negative span shows as 0:0:0. The fields are not zero-padded, and hours wrap modulo 24.
    // Example: 90061 s is 25 h 1 min 1 s, which shows as "1:1:1".
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg((seconds / 3600) % 24)
        .arg((seconds / 60) % 60)
        .arg(seconds % 60);
}

// The text fitted to a label's width with a margin, ending in "..." when cut.
QString FitTextToWindow(const QLabel* label, const QString& text, int margin) {
    // A null label or empty text is returned unchanged.
    if (!label || text.isEmpty())
        return text;
    const QFontMetrics metrics(label->font());
    const int width = label->contentsRect().width();
    if (metrics.horizontalAdvance(text) + margin <= width)
        return text;
    const int dots = metrics.horizontalAdvance(QStringLiteral("..."));
    QString cut = text;
    // Removes one character at a time until the text, the margin and "..." fit. At least one
    // character is always kept, so a very narrow label can still end up with text wider than
    // itself.
    while (cut.size() > 1 && metrics.horizontalAdvance(cut) + margin + dots > width)
        cut.chop(1);
    return cut + QStringLiteral("...");
}

// Control numbers of the form, mapped to slots of the label table.
enum { kAccount, kAddress, kRatio, kTime, kVirtual, kReal, kFile, kSpeed, kSlots };

// Returns -1 for any other id. ControlText checks for -1; the other callers in this file pass only
// the ids listed here.
int Slot(int id) {
    switch (id) {
    case 1153:
        return kAccount;
    case 1154:
        return kAddress;
    case 1155:
        return kRatio;
    case 1167:
        return kTime;
    case 1157:
        return kVirtual;
    case 1159:
        return kReal;
    case 1156:
        return kFile;
    case 1158:
        return kSpeed;
    default:
        return -1;
    }
}

// The folder resolved, when it is one and lies inside the root once resolved
// (the path was put together from client-chosen folder names); empty with
// `error` set otherwise.
std::string FolderInside(const std::string& root, const std::string& path, int* error) {
    std::error_code failure;
    // weakly_canonical resolves ".", ".." and symbolic links for the part of the path that exists,
    // so a path that leaves the root by either means shows up in the relative path computed below.
    const auto base = std::filesystem::weakly_canonical(root, failure);
    if (failure) {
        *error = failure.value();
        return {};
    }
    const auto folder = std::filesystem::weakly_canonical(path, failure);
    if (failure) {
        *error = failure.value();
        return {};
    }
    // A path that does not exist gives ENOENT, and one that exists but is not a folder gives
    // ENOTDIR.
    if (!std::filesystem::is_directory(folder, failure)) {
        *error = std::filesystem::exists(folder, failure) ? ENOTDIR : ENOENT;
        return {};
    }
    const auto inside = folder.lexically_relative(base);
    // lexically_relative returns an empty path when no relative path can be formed, and one
    // starting with ".." when the folder lies outside the root. Example: root "/a/b" and folder
    // "/a/c" give "../c", which is refused. The root itself gives "." and is accepted.
    if (inside.empty() || *inside.begin() == "..") {
        *error = EACCES;
        return {};
    }
    return folder.string();
}

} // namespace

QString SessionTimeLine(std::time_t connect, std::time_t lastCommand, std::time_t now) {
    // Shows the connect time, then the time since connecting, then the time since the last
    // command.
    return QStringLiteral("%1 / %2 / %3")
        .arg(ConnectText(connect), Span(now - connect), Span(now - lastCommand));
}

CSessionTexts FormatSessionTexts(const CSessionWindowInfo& info, std::time_t now) {
    CSessionTexts t;
    // A snapshot of an account that no longer exists yields empty texts and no quota.
    if (!info.AccountExists)
        return t;
    t.Account = Q(info.UserID);
    // The host name is appended in brackets only when it is known.
    t.Address = info.Host.empty() ? Q(info.IP) : Q(info.IP + "[" + info.Host + "]");
    t.Ratio = res::ResourceModule::Text(ids::kRatioText)
                  .arg(info.FilesUp)
                  .arg(info.FilesDown)
                  .arg(info.UploadsNeeded)
                  .arg(info.RatioCredit)
                  .arg(info.UpRatios)
                  .arg(info.DownRatios);
    t.Time = SessionTimeLine(info.ConnectTime, info.LastCommandTime, now);

    // A quota takes precedence over disk space. The range is MaxQuota and the position is UsedMB.
    // Example: UsedMB 30 and MaxQuota 120 give "25% [30/120]". The 64-bit multiplication keeps
    // UsedMB × 100 from overflowing.
    if (info.MaxQuota > 0) {
        t.QuotaSet = true;
        t.QuotaRange = info.MaxQuota;
        t.QuotaPos = info.UsedMB;
        t.QuotaText = QStringLiteral("%1% [%2/%3]")
                          .arg(static_cast<long long>(info.UsedMB) * 100 / info.MaxQuota)
                          .arg(info.UsedMB)
                          .arg(info.MaxQuota);
    } else if (!info.HomePath.empty()) {
        // Without a quota, the gauge shows the disk that holds the home folder: used space is
        // total minus free, the text gives the free percentage, and a total of zero gives 0. If
        // GetDiskSpace fails, QuotaSet stays false and ShowTexts leaves the gauge as it was.
        DWORD total = 0, free = 0;
        if (GetDiskSpace(info.HomePath, &total, &free)) {
            t.QuotaSet = true;
            t.QuotaRange = static_cast<int>(total);
            t.QuotaPos = static_cast<int>(total - free);
            t.QuotaText = res::ResourceModule::Text(ids::kDiskFreeText)
                              .arg(total ? static_cast<unsigned long long>(free) * 100 / total : 0);
        }
    }

    std::string virt, root;
    const SessionModeKind mode = info.State.Mode;
    // The three special modes place the client's folder under Mode.Root and tag the virtual path;
    // any other mode uses CurDir under the account's home folder. In every mode the root folder
    // maps to the root itself, and any other folder is appended to it.
    if (mode == SessionModeKind::OtherHome) {
        virt = info.Mode.CurDir;
        root = info.Mode.Root;
        t.Real = IsRoot(virt) ? root : root + virt;
        virt = "[OTHER:" + info.Mode.Owner + "]:" + virt;
    } else if (mode == SessionModeKind::Group) {
        virt = info.Mode.CurDir;
        root = info.Mode.Root;
        t.Real = IsRoot(virt) ? root : root + virt;
        virt = "GROUP:" + virt;
    } else if (mode == SessionModeKind::Virtual) {
        virt = info.Mode.CurDir;
        root = info.Mode.Root;
        t.Real = IsRoot(virt) ? root : root + virt;
        virt = "[VTUAL:" + info.Mode.Name + "]:" + virt;
    } else {
        virt = info.CurDir;
        root = info.HomePath;
        t.Real = IsRoot(virt) ? root : root + virt;
    }
    virt = Replaced(virt, "\\", "/");
    // Backslashes become slashes, then doubled slashes collapse. Example: root "x/" with folder
    // "/pub" gives "x/pub". RealRoot keeps the separators it had.
    t.Real = Replaced(Replaced(t.Real, "\\", "/"), "//", "/");
    t.RealRoot = root;
    t.VirtualPath = Q(virt);
    t.RealPath = Q(t.Real);

    // The transfer part.
    using Running = CSessionState::Running;
    // An append counts as an upload.
    const bool upload =
        info.State.Transfer == Running::Upload || info.State.Transfer == Running::Append;
    const bool download = info.State.Transfer == Running::Download;
    // With no transfer snapshot, or neither an upload nor a download running, the transfer texts
    // stay empty. ShowTexts takes an empty progress text as the sign to reset its gauge.
    if (!info.Transfer || (!upload && !download))
        return t;
    const CTransferSnapshot& x = *info.Transfer;
    t.FileName = Q(x.FileName);
    const unsigned long long kb = x.Bytes / 1024;
    // The difference between the engine's two clocks, in milliseconds.
    const int ms = info.TransferLastClock - info.TransferStartClock;
    const long long seconds = ms > 0 ? ms / 1000 : 0; // a clock gone back shows no speed
    // An upload has no known size, so only the kilobytes so far are shown, and a speed only once
    // at least a whole second has passed.
    if (upload) {
        t.ProgressText = res::ResourceModule::Text(ids::kProgressKB).arg(kb);
        if (seconds >= 1)
            t.Speed =
                res::ResourceModule::Text(ids::kUploadSpeed).arg(kb / seconds).arg(info.SpeedLimit);
        return t;
    }
    const unsigned long long sizeKb = x.Size / 1024;
    // The percentage is computed from bytes, and a zero size gives 0. The text shows the uncapped
    // figure while the gauge is capped at 100. Example: 3 MiB of 4 MiB gives 75%, with 3072 KB of
    // 4096 KB.
    const unsigned long long percent = x.Size ? x.Bytes * 100 / x.Size : 0;
    t.ProgressMoves = true;
    t.Percent = static_cast<int>(std::min<unsigned long long>(percent, 100));
    t.ProgressText = res::ResourceModule::Text(ids::kPercentKB).arg(percent).arg(kb).arg(sizeKb);
    // The speed is in KB per whole second. The remaining time is the KB left divided by that
    // speed, split into hours, minutes and seconds; it is 0 when the speed rounds down to 0 or
    // nothing is left. Example: 1024 KB left at 256 KB/s gives 0, 0, 4.
    if (seconds > 0) {
        const unsigned long long speed = kb / seconds;
        long long remaining = 0;
        if (speed > 0 && x.Size > x.Bytes)
            remaining = static_cast<long long>((x.Size - x.Bytes) / 1024 / speed);
        t.Speed = res::ResourceModule::Text(ids::kSendSpeed)
                      .arg(speed)
                      .arg(info.SpeedLimit)
                      .arg(remaining / 3600)
                      .arg(remaining % 3600 / 60)
                      .arg(remaining % 60);
    }
    return t;
}

// ---- the view ---------------------------------------------------------------

CBVSView::CBVSView(CBVSDoc& doc, CBVSMainFrame& frame) : CMonitorView(doc), m_frame(frame) {
    // The form keeps its design size: a smaller view scrolls it rather than
    // pressing its rows together; a larger one gives the room to the log.
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    auto* viewLayout = new QVBoxLayout(this);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->addWidget(scroller);
    // The form gets no parent here; setWidget below gives it to the scroll area.
    m_form = new QWidget;
    auto* outer = new QVBoxLayout(m_form);
    // The separators take the room the form once left above and below.
    outer->setContentsMargins(8, 1, 8, 1);
    outer->setSpacing(2);
    BuildSessionRows(*outer);
    BuildTransferBox(*outer);
    BuildLogPane(*outer);
    // Because the scroll area resizes its widget, this minimum width is what makes a narrower view
    // scroll sideways instead of squeezing the rows.
    m_form->setMinimumWidth(kFormDesignWidth);
    scroller->setWidget(m_form);

    // Must run after the build steps, because it connects to the two buttons they create.
    ConnectCommands();
    SetHelpContext(help::kSessionWindow);
    // No session is attached yet, so the handlers connected here ignore every notice until
    // AttachSession sets one.
    WatchSessionNotices();
}

QLabel* CBVSView::AddValueLabel(int id) {
    auto* label = new QLabel(this);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(80);
    // An Ignored horizontal policy keeps long values from widening the form past its design width.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_labels[Slot(id)] = label;
    return label;
}

int CBVSView::RowHeight() const {
    // One line of text plus 4 px; the buttons and gauges take their heights from this.
    return QFontMetrics(font()).height() + 4;
}

void CBVSView::BuildSessionRows(QVBoxLayout& outer) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    int row = 0;
    auto addRow = [&](QWidget* label, QWidget* value) {
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    };
    // An etched line across both columns, as wide as the view.
    auto addSeparator = [&](int id) {
        auto* line = new QFrame(this);
        line->setObjectName(QString::number(id));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        // Its two pixels, dark over light, and no room of its own around them.
        line->setFixedHeight(kSeparatorHeight);
        grid->addWidget(line, row++, 0, 1, 2);
    };
    auto text = [this](unsigned id) { return new QLabel(res::ResourceModule::Text(id), this); };
    m_traceButton = new tk::CRoundRectButton(res::ResourceModule::Text(ids::kAddressButton), this);
    m_exploreButton =
        new tk::CRoundRectButton(res::ResourceModule::Text(ids::kRealPathButton), this);
    // The two buttons stand in a row of texts and are no taller than it.
    for (QWidget* button :
         {static_cast<QWidget*>(m_traceButton), static_cast<QWidget*>(m_exploreButton)})
        button->setFixedHeight(RowHeight());
    m_quota = new tk::CPercentProgressCtrl(this);
    // The gauge is 2 px shorter than a row so it fits inside one.
    m_quota->setFixedHeight(RowHeight() - 2);
    addRow(text(ids::kAccountLabel), AddValueLabel(1153));
    addRow(m_traceButton, AddValueLabel(1154));
    addSeparator(kAccountSeparator);
    addRow(text(ids::kRatioLabel), AddValueLabel(1155));
    addRow(text(ids::kQuotaLabel), m_quota);
    addRow(text(ids::kTimesLabel), AddValueLabel(1167));
    addSeparator(kUsageSeparator);
    addRow(text(ids::kVirtualPathLabel), AddValueLabel(1157));
    addRow(m_exploreButton, AddValueLabel(1159));
    addSeparator(kPathSeparator);
    // The value column takes all the spare width.
    grid->setColumnStretch(1, 1);
    outer.addLayout(grid);
}

void CBVSView::BuildTransferBox(QVBoxLayout& outer) {
    auto* box = new QGroupBox(res::ResourceModule::Text(ids::kTransferBox), this);
    auto* boxGrid = new QGridLayout(box);
    boxGrid->setContentsMargins(8, 0, 8, 2);
    boxGrid->setVerticalSpacing(0);
    m_progress = new tk::CPercentProgressCtrl(box);
    m_progress->setFixedHeight(RowHeight() - 2);
    boxGrid->addWidget(new QLabel(res::ResourceModule::Text(ids::kFileLabel), box), 0, 0);
    boxGrid->addWidget(AddValueLabel(1156), 0, 1);
    boxGrid->addWidget(new QLabel(res::ResourceModule::Text(ids::kSpeedLabel), box), 1, 0);
    boxGrid->addWidget(AddValueLabel(1158), 1, 1);
    boxGrid->addWidget(new QLabel(res::ResourceModule::Text(ids::kProgressLabel), box), 2, 0);
    boxGrid->addWidget(m_progress, 2, 1);
    boxGrid->setColumnStretch(1, 1);
    outer.addWidget(box);
}

void CBVSView::BuildLogPane(QVBoxLayout& outer) {
    outer.addWidget(new QLabel(res::ResourceModule::Text(ids::kLogLabel), this));
    // The account the window shows, as the session's last snapshot says.
    auto account = [this]() -> std::string {
        // Every log-pane callback reads the snapshot when it is called, so the pane follows
        // whichever session is attached. When nothing is followed, the account is empty and the
        // callbacks do nothing.
        CSessionWindowInfo info;
        return Snapshot(&info) ? info.UserID : std::string();
    };
    CLogPane::Source source;
    source.Config = [account]() -> std::optional<CLogConfig> {
        const std::string id = account();
        return id.empty() ? std::nullopt : AccountLog(id);
    };
    source.FileName = [account](CWriteLogManager& writer, const CLogConfig& log,
                                std::string& name) {
        const std::string id = account();
        return !id.empty() && writer.GetUserLogFileName(id, log, name);
    };
    source.OpenSettings = [this, account] {
        if (const std::string user = account(); !user.empty())
            m_frame.OpenUserSetup(user, 0);
    };
    source.DisplayOffText = ids::kSessionDisplayOff;
    m_log = new CLogPane(this, m_frame, res::ResourceModule::Text(ids::kLogHeader), kLogColumnWidth,
                         std::move(source), tk::CFullRowListCtrl::Kind::Control);
    m_log->List()->SetColumnLines(true);
    m_log->List()->SetSelFrameWhenInactive(true);
    // The design area holds the header and a few lines of the log, also
    // with the scroll bar under a line wider than the list.
    const QFontMetrics metrics(m_log->List()->font());
    // The minimum height is the header, kLogLinesShown rows of font height + 4, a horizontal
    // scroll bar and 4 px. Example: a 24 px header, 16 px font and 16 px bar give 24 + 80 + 16 + 4
    // = 124.
    m_log->List()->setMinimumHeight(m_log->List()->horizontalHeader()->sizeHint().height() +
                                    kLogLinesShown * (metrics.height() + 4) +
                                    style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
    // Stretch 1 gives any extra height of the view to the log.
    outer.addWidget(m_log, 1);
}

void CBVSView::ConnectCommands() {
    // Commands need a snapshot. The common session commands are tried first; only trace route
    // (with the session's IP) and user setup (page 1) are handled here.
    auto runSessionCommand = [this](int id) {
        CSessionWindowInfo info;
        if (!Snapshot(&info))
            return;
        if (RunCommonSessionCommand(m_frame, m_sessionId, id))
            return;
        if (id == ID_TRACE_ROUTE)
            m_frame.OnOpenTraceRoute(info.IP);
        else if (id == ID_USER_SETUP)
            m_frame.OpenUserSetup(info.UserID, 1);
    };
    auto* hook = new CEventHook(this, [this, runSessionCommand](QObject* watched, QEvent* event) {
        // A context menu on the view itself is always consumed, so even with no session attached
        // no other menu appears.
        if (watched == this && event->type() == QEvent::ContextMenu) {
            // The body's menu acts on the session; none while none is attached.
            if (m_sessionId) {
                if (QMenu* menu = MakeSessionMenu(this, runSessionCommand, kBodyMenuSkipped))
                    tk::TrackPopupMenu(menu, static_cast<QContextMenuEvent*>(event)->globalPos());
            }
            return true;
        }
        return false;
    });
    installEventFilter(hook);
    InstallEasyMove(this, [this] { return Document().Frame(); });

    connect(m_traceButton, &QPushButton::clicked, this, [this] {
        CSessionWindowInfo info;
        if (Snapshot(&info))
            m_frame.OnOpenTraceRoute(info.IP);
    });
    connect(m_exploreButton, &QPushButton::clicked, this, [this] { OpenRealFolder(); });
}

void CBVSView::WatchSessionNotices() {
    // Only the notices of the attached session reach the window; without a
    // session (before attaching, after the session ended) none do. What the
    // window shows is the session's snapshot in the sessions model, which
    // follows the session's notices and the model's tick; the tick also
    // moves the time line on each second.
    auto mine = [this](DWORD sessionId) { return m_watching && sessionId == m_sessionId; };
    connect(&m_frame.Hub(), &CMainFrameHub::SessionLogRecord, this,
            [this, mine](DWORD sessionId, const CLogItem& item) {
                if (mine(sessionId))
                    AddLogRecord(std::make_unique<CLogItem>(item));
            });
    m_sessions = &m_frame.Sessions();
    connect(m_sessions, &CSessionTableModel::SessionWindowChanged, this,
            [this, mine](DWORD sessionId) {
                if (mine(sessionId))
                    ShowSession();
            });
    // Checks only the id, not m_watching, so the window also closes when the engine closes a
    // session it could not follow.
    connect(m_sessions, &CSessionTableModel::SessionLeft, this, [this](DWORD sessionId) {
        if (m_sessionId && sessionId == m_sessionId)
            CloseView();
    });
    // The tick updates only the time line; the other labels wait for SessionWindowChanged.
    connect(m_sessions, &CSessionTableModel::ClockTick, this, &CBVSView::UpdateTimeLine);
}

QSize CBVSView::FormDesignSize() const {
    return m_form->minimumSizeHint().expandedTo(m_form->minimumSize());
}

CBVSView::~CBVSView() {
    // The hooks reach into this view: they go before its widgets do.
    const QObjectList children = this->children();
    for (QObject* child : children)
        if (dynamic_cast<CEventHook*>(child))
            delete child;
    // Releases this window's share of the model's follow count.
    StopWatching();
    // Clears the help context only if it is still the session window's.
    if (HelpContext() == help::kSessionWindow)
        SetHelpContext(help::kNone);
}

bool CBVSView::OnUpdateCommand(tk::CommandState& state) const {
    switch (state.id) {
    case ID_DISCONNECT:
    case ID_DISCONNECT_BLACKLIST:
    case ID_BLACKLIST:
        // These commands are enabled only while a session is attached. Other ids return false and
        // are left to the caller.
        state.Enable(m_sessionId != 0);
        return true;
    default:
        return false;
    }
}

void CBVSView::OnCommand(int id) {
    if (m_sessionId)
        RunCommonSessionCommand(m_frame, m_sessionId, id);
}

void CBVSView::StopWatching() {
    // m_watching becomes true only after a WatchSession that succeeded, so each UnwatchSession
    // matches exactly one watch.
    if (m_watching && m_sessions)
        m_sessions->UnwatchSession(m_sessionId);
    m_watching = false;
}

bool CBVSView::Snapshot(CSessionWindowInfo* info) const {
    return m_watching && m_sessions && m_sessions->WindowInfo(m_sessionId, info);
}

void CBVSView::AttachSession(DWORD sessionId) {
    // The previous session is always released first. Attaching 0 leaves the window detached and
    // keeps its current title.
    StopWatching();
    m_sessionId = sessionId;
    m_titleUser.clear();
    if (!sessionId)
        return;
    Document().SetTitle(m_frame.SessionTitle(sessionId));
    // A session that is not online leaves the window detached and blank.
    m_watching = m_sessions->WatchSession(sessionId);
    // The account's own icon, when it has one, marks the window and its tab.
    CSessionWindowInfo info;
    if (Snapshot(&info)) {
        m_titleUser = info.UserID;
        auto settings = CurrentSettings();
        const CUser* user = settings->Users.FindUser(info.UserID);
        if (user)
            IconFromFileLater(user->ICLFileName, user->ICLIndex, this, [this](const QIcon& icon) {
                if (QWidget* frame = Document().Frame())
                    frame->setWindowIcon(icon);
            });
    }
    ShowSession();
    // A zero-delay single shot runs the hint only once control is back in the event loop.
    QTimer::singleShot(0, m_log, &CLogPane::ShowHint);
}

void CBVSView::ShowSession() {
    UpdateSessionInfo(0);
    UpdateSessionInfo(1);
}

void CBVSView::AddLogRecord(std::unique_ptr<CLogItem> item) {
    if (!item)
        return;
    // Shown after the account's own screen settings; a record of an account
    // that is gone, or whose log is off, goes unseen.
    std::optional<CLogConfig> log = AccountLog(item->m_strUser);
    // Each record reads the account's log settings afresh.
    if (!log)
        return;
    std::optional<CLogViewLine> line = FormatSessionLogLine(*item, *log);
    if (!line)
        return;
    m_log->Append({tk::ListRow{{line->Text}, line->Image, 0, 0}}, !item->IsRawLine());
}

// Part 0 fills the session rows and clears the file and speed labels; part 1 fills only the
// transfer box.
void CBVSView::ShowTexts(const CSessionTexts& t, int part) {
    auto set = [this](int id, const QString& text) { m_labels[Slot(id)]->setText(text); };
    if (part == 0) {
        set(1153, t.Account);
        set(1154, t.Address);
        set(1155, t.Ratio);
        // An empty time leaves the previous text in place.
        if (!t.Time.isEmpty())
            set(1167, t.Time);
        set(1157, t.VirtualPath);
        set(1159, t.RealPath);
        m_labels[kReal]->setToolTip(t.RealPath);
        m_virtualPath = t.VirtualPath.toStdString();
        m_realPath = t.Real;
        m_realRoot = t.RealRoot;
        // The gauge is left unchanged when there is neither quota nor disk information; its range
        // is at least 1.
        if (t.QuotaSet) {
            m_quota->SetRange(0, std::max(t.QuotaRange, 1));
            m_quota->SetPos(t.QuotaPos);
            m_quota->SetCaption(t.QuotaText);
        }
        set(1156, QString());
        set(1158, QString());
        return;
    }
    set(1156, FitTextToWindow(m_labels[kFile], t.FileName, 2));
    set(1158, t.Speed);
    // Without a transfer the gauge shows its percentage again: "0%".
    m_progress->SetCaption(t.ProgressText);
    // A download sets a 0–100 range and the capped percentage. An upload keeps the gauge's range
    // and position. No transfer resets the position to 0.
    if (t.ProgressMoves) {
        m_progress->SetRange(0, 100);
        m_progress->SetPos(t.Percent);
    } else if (t.ProgressText.isEmpty()) {
        m_progress->SetPos(0);
    }
}

void CBVSView::UpdateSessionInfo(int part) {
    if (part != 0 && part != 1)
        return;
    CSessionWindowInfo info;
    // With no snapshot, or no account, every value label except the time line is cleared; the
    // gauges keep what they show.
    if (!Snapshot(&info) || !info.AccountExists) {
        for (int id : {1157, 1155, 1158, 1159, 1154, 1153, 1156})
            m_labels[Slot(id)]->clear();
        return;
    }
    // The caption names the account once USER has named it.
    if (part == 0 && info.UserID != m_titleUser) {
        m_titleUser = info.UserID;
        Document().SetTitle(m_frame.SessionTitle(m_sessionId));
    }
    // The spans are measured to the moment of drawing.
    ShowTexts(FormatSessionTexts(info, std::time(nullptr)), part);
}

void CBVSView::UpdateTimeLine(std::time_t now) {
    CSessionWindowInfo info;
    // Uses the tick's time, so the time line moves every second without a new snapshot.
    if (Snapshot(&info))
        m_labels[kTime]->setText(SessionTimeLine(info.ConnectTime, info.LastCommandTime, now));
}

bool CBVSView::OpenRealFolder() {
    // Needs an attached session and both paths from the last part-0 draw.
    if (!m_sessionId || m_realPath.empty() || m_realRoot.empty())
        return false;
    int code = 0;
    const std::string folder = FolderInside(m_realRoot, m_realPath, &code);
    if (!folder.empty() && m_frame.OpenAndWait(folder, &code))
        return true;
    // Reports the code set by FolderInside or OpenAndWait, or EIO when neither set one.
    ReportOSCallError(ECODE_SHELL_EXEC, code ? code : EIO, m_realPath);
    return false;
}

void CBVSView::CloseView() {
    // The session has ended: it no longer reaches this window.
    StopWatching();
    m_sessionId = 0;
    if (QWidget* frame = Document().Frame())
        frame->close();
}

QString CBVSView::ControlText(int id) const {
    // The two gauges are not in the label table; any unknown id gives an empty string.
    if (id == 1151)
        return m_progress->DisplayText();
    if (id == 1152)
        return m_quota->Caption();
    const int slot = Slot(id);
    return slot < 0 ? QString() : m_labels[slot]->text();
}

int CBVSView::TransferPercent() const {
    return m_progress->GetPos();
}

tk::CFullRowListCtrl* CBVSView::LogList() const {
    return m_log->List();
}

} // namespace bv
