#include "shell/LogViews.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "engine/EngineServices.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "services/LogFiles.h"
#include "services/OSCallError.h"
#include "services/WriteLogManager.h"
#include "shell/BVSMainFrame.h"
#include "shell/EasyMove.h"
#include "store/Snapshot.h"
#include "toolkit/FullRowList.h"
#include "toolkit/IconFile.h"
#include "toolkit/MenuBuilder.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv {
namespace {

constexpr int kLogImagesBitmap = 138;
constexpr int kLogMenu = 142;
constexpr int kMenuImages = 136;
constexpr int kInitialColumnWidth = 540;
// The window takes a batch of lines at most this often; a line after a quiet
// spell goes in at once. Appended as they came, every few lines cost a
// repaint of the window's text: 300 sessions downloading at once kept the
// window thread busy drawing and cost the server a third of its CPU per GiB
// sent.
constexpr qint64 kLogFlushMs = 100;
// The screen switches of the five categories; with none of them set and the
// log written the window shows the hint lines.
constexpr DWORD kShownCategories = LOG_DOWNLOAD | LOG_UPLOAD | LOG_COMMAND | LOG_REPLY | LOG_SERVER;

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

std::string WithoutLineBreaks(std::string text) {
    std::string::size_type at = 0;
    while ((at = text.find("\r\n", at)) != std::string::npos)
        text.erase(at, 2);
    return text;
}

} // namespace

res::CImageList LineImages() {
    constexpr int kSide = 16;
    constexpr int kKinds = 8;
    // Black is the strip's mask colour: the rows show the list's own background.
    const res::CImageList strip =
        res::ResourceModule::ImageList(kLogImagesBitmap, kSide, Qt::black);
    const int have = strip.Count();
    if (have >= kKinds)
        return strip;
    QImage all(kSide * kKinds, kSide, QImage::Format_ARGB32_Premultiplied);
    all.fill(Qt::transparent);
    QPainter painter(&all);
    if (have > 0)
        painter.drawImage(0, 0, strip.Strip(), 0, 0, have * kSide, kSide);
    const QColor colours[kKinds] = {QColor(96, 96, 96), QColor(0, 96, 160), QColor(0, 128, 0),
                                    QColor(160, 96, 0), QColor(96, 0, 160), QColor(0, 128, 128),
                                    QColor(192, 0, 0),  QColor(0, 64, 192)};
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = have; i < kKinds; ++i) {
        QRect box(i * kSide + 1, 1, kSide - 2, kSide - 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours[i]);
        painter.drawRoundedRect(box, 3, 3);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, QString(QChar(kLogLineLetters[i])));
    }
    painter.end();
    return res::CImageList(all, kSide);
}

bool LogDisplayIsOff(const CLogConfig& log) {
    return !(log.IsWrite && log.IsScreenFlag(kShownCategories));
}

namespace {

// A column escaped as the log file writes it, so a client's text cannot
// reorder or forge what the window shows either; line breaks are left for
// the one row to drop.
std::string Shown(const std::string& value) {
    return EscapeControlChars(value, true);
}

std::optional<CLogViewLine> FormatLine(const CLogItem& item, const CLogConfig& log, bool withGroup,
                                       bool dropEmpty) {
    // A log that is not written is not shown either.
    if (!log.IsWrite)
        return std::nullopt;
    if (dropEmpty && item.m_strText.empty())
        return std::nullopt;
    CLogViewLine line;
    if (item.IsRawLine()) {
        line.Image = item.IsErrorLine() ? kLogImageError : kLogImageRaw;
        line.Text = QString::fromStdString(WithoutLineBreaks(Shown(item.m_strText)));
        return line;
    }
    static const struct {
        DWORD Bit;
        int Image;
    } kCategories[] = {{LOG_SERVER, kLogImageServer},
                       {LOG_DOWNLOAD, kLogImageDownload},
                       {LOG_UPLOAD, kLogImageUpload},
                       {LOG_COMMAND, kLogImageCommand},
                       {LOG_REPLY, kLogImageReply}};
    DWORD shown = 0;
    for (const auto& category : kCategories) {
        if (log.IsScreenFlag(category.Bit) && item.HasCategory(category.Bit)) {
            shown |= category.Bit;
            line.Image = category.Image;
        }
    }
    if (!shown)
        return std::nullopt;
    if (item.IsErrorLine())
        line.Image = kLogImageError;

    char buffer[64];
    std::string text;
    std::snprintf(buffer, sizeof buffer, "[%08X]", static_cast<unsigned>(item.m_dwObjectID));
    text += buffer;
    if (log.IsScreenFlag(LOG_TIME)) {
        std::tm local{};
        std::time_t when = item.m_tTime;
        localtime_r(&when, &local);
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d(%H:%M:%S), ", &local);
        text += buffer;
    } else {
        text += " , ";
    }
    if (!log.IsScreenFlag(LOG_IP) || item.m_strAddress.empty())
        text += " , ";
    else if (item.m_strHost.empty())
        text += Shown(item.m_strAddress) + ", ";
    else
        text += Shown(item.m_strHost) + "[" + Shown(item.m_strAddress) + "], ";
    auto column = [](const std::string& value) {
        return value.empty() ? std::string(" , ") : Shown(value) + ", ";
    };
    if (withGroup)
        text += column(item.m_strGroup);
    text += column(item.m_strUser);
    text += Shown(item.m_strText);
    line.Text = QString::fromStdString(WithoutLineBreaks(std::move(text)));
    return line;
}

} // namespace

std::optional<CLogViewLine> FormatLogViewLine(const CLogItem& item, const CLogConfig& log,
                                              bool serverView) {
    return FormatLine(item, log, serverView, serverView);
}

std::optional<CLogViewLine> FormatSessionLogLine(const CLogItem& item, const CLogConfig& log) {
    return FormatLine(item, log, true, false);
}

QString LogViewClipboardText(const tk::FullRowListModel& model) {
    QString text;
    for (int row = 0; row < model.rowCount(); ++row) {
        const tk::ListRow& line = model.Row(row);
        const int image = line.image;
        const char letter =
            image >= 0 && image < int(sizeof kLogLineLetters) - 1 ? kLogLineLetters[image] : '?';
        text += QStringLiteral("[%1] %2\r\n")
                    .arg(QChar(letter))
                    .arg(line.cells.isEmpty() ? QString() : line.cells.first());
    }
    return text;
}

// ---- the list window -------------------------------------------------------

tk::CFullRowListCtrl* MakeLogList(QWidget* parent, const QString& header, int width,
                                  tk::CFullRowListCtrl::Kind kind) {
    auto* list = kind == tk::CFullRowListCtrl::Kind::Window ? new tk::CListViewEx(parent)
                                                            : new tk::CFullRowListCtrl(parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSortingEnabled(false);
    list->SetFullRowSelect(true);
    list->SetBkBitmapPicker(true);
    list->SetImageList(LineImages());
    tk::FullRowListModel* model = list->ListModel();
    model->SetRowCap(kLogViewMaxRows);
    model->SetColumns({{header, width, Qt::AlignLeft}});
    list->ApplyColumns();
    list->horizontalHeader()->setStretchLastSection(false);
    return list;
}

void FitLogColumn(tk::CFullRowListCtrl* list, int newRows) {
    // As wide as the widest line or the header, whichever is wider; every
    // line counts, not only those scrolled into view. Measuring text is what
    // the window thread spends most on while sessions log fast, so lines
    // measured once are not measured again: only the new ones widen the
    // column.
    constexpr int kImageAndMargins = 16 + 4 + 12;
    const QFontMetrics metrics(list->font());
    const tk::FullRowListModel& model = *list->ListModel();
    int width = list->horizontalHeader()->sectionSizeHint(0);
    int first = 0;
    if (newRows >= 0) {
        width = std::max(width, list->columnWidth(0));
        first = std::max(0, model.rowCount() - newRows);
    }
    // A burst repeats one line (one account within one second): measured once.
    const QString* previous = nullptr;
    for (int row = first; row < model.rowCount(); ++row) {
        const tk::ListRow& line = model.Row(row);
        if (line.cells.isEmpty() || (previous && *previous == line.cells.first()))
            continue;
        previous = &line.cells.first();
        width = std::max(width, metrics.horizontalAdvance(*previous) + kImageAndMargins);
    }
    list->setColumnWidth(0, width);
}

namespace {

// Picture number `index` of an icon file, read as a regular file only and
// opened without blocking, so that a FIFO or a device named as the icon
// cannot hold the reader.
QImage ReadIconImage(const std::string& file, int index) {
    if (file.empty() || index < 0)
        return {};
    QByteArray bytes = tk::ReadIconFileBytes(QString::fromStdString(file));
    if (bytes.isEmpty())
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A scalable picture has no size of its own: draw it at the large icon size.
    if (reader.format() == "svg")
        reader.setScaledSize(QSize(32, 32));
    if (index > 0 && !reader.jumpToImage(index))
        return {};
    return reader.read();
}

} // namespace

QIcon IconFromFile(const std::string& file, int index) {
    const QImage image = ReadIconImage(file, index);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

void IconFromFileLater(const std::string& file, int index, QObject* owner,
                       std::function<void(const QIcon&)> done) {
    if (file.empty() || index < 0 || !owner)
        return;
    // Checked again on the window's thread, where the owner is deleted.
    QPointer<QObject> alive(owner);
    QThreadPool::globalInstance()->start([file, index, alive, done = std::move(done)] {
        QImage image = ReadIconImage(file, index);
        if (image.isNull())
            return;
        QMetaObject::invokeMethod(
            qApp,
            [alive, done, image = std::move(image)] {
                if (alive)
                    done(QIcon(QPixmap::fromImage(image)));
            },
            Qt::QueuedConnection);
    });
}

QMenu* MakeLogMenu(QWidget* owner, bool onHint, bool canOpenFile,
                   const std::function<void(int)>& run) {
    auto menuTemplate = res::ResourceModule::Menu(kLogMenu);
    const res::MenuEntry* popup = menuTemplate ? menuTemplate->Popup(0) : nullptr;
    if (!popup)
        return nullptr;
    auto* menu = tk::NewContextMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    std::size_t first = 0;
    // The log settings are offered on a hint line only.
    if (!onHint && popup->children.size() >= 2)
        first = 2;
    for (std::size_t i = first; i < popup->children.size(); ++i) {
        const res::MenuEntry& entry = popup->children[i];
        QAction* action = tk::AddTemplateEntry(menu, entry, kMenuImages);
        if (!action)
            continue;
        action->setData(entry.id);
        switch (entry.id) {
        case ID_LOG_SETTINGS:
        case ID_LOG_CLEAR:
        case ID_LOG_COPY:
            break;
        case ID_LOG_OPEN_FILE:
            action->setEnabled(canOpenFile);
            break;
        default:
            action->setEnabled(false);
            continue;
        }
        const int id = entry.id;
        QObject::connect(action, &QAction::triggered, owner, [run, id] { run(id); });
    }
    return menu;
}

CLogPane::CLogPane(QWidget* parent, CBVSMainFrame& frame, const QString& header, int width,
                   Source source, tk::CFullRowListCtrl::Kind kind)
    : QWidget(parent), m_frame(frame), m_source(std::move(source)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = MakeLogList(this, header, width, kind);
    m_list->viewport()->installEventFilter(this);
    layout->addWidget(m_list);
    connect(m_list, &tk::CFullRowListCtrl::rowDoubleClicked, this, [this](int row) {
        if (row >= 0 && row == m_list->GetCurSel() &&
            m_list->ListModel()->Row(row).data == kLogHintData)
            OpenLogSettings();
    });
}

void CLogPane::Append(std::vector<tk::ListRow> rows, bool fit) {
    if (rows.empty())
        return;
    m_unfitted += int(rows.size());
    m_list->ListModel()->AppendRows(std::move(rows));
    if (fit) {
        FitLogColumn(m_list, m_unfitted);
        m_unfitted = 0;
    }
    m_list->scrollToBottom();
}

void CLogPane::ShowHint() {
    std::optional<CLogConfig> log = m_source.Config();
    if (!log || !LogDisplayIsOff(*log))
        return;
    Append({tk::ListRow{{Text(m_source.DisplayOffText)}, kLogImageHint, 0, kLogHintData},
            tk::ListRow{{Text(ids::kHowToSet)}, kLogImageHint, 0, kLogHintData}});
}

void CLogPane::ClearLines() {
    if (m_source.Cleared)
        m_source.Cleared();
    m_list->ListModel()->Clear();
    m_unfitted = 0;
    FitLogColumn(m_list);
    QTimer::singleShot(0, this, &CLogPane::ShowHint);
}

void CLogPane::CopyLines() {
    if (m_list->ListModel()->rowCount() == 0)
        return;
    QGuiApplication::clipboard()->setText(LogViewClipboardText(*m_list->ListModel()));
}

std::string CLogPane::LogFilePath() const {
    std::optional<CLogConfig> log = m_source.Config();
    CWriteLogManager* writer = g_pWriteLogManager.load();
    if (!log || !log->IsWrite || log->PathName.empty() || !writer)
        return {};
    std::string name;
    if (!m_source.FileName(*writer, *log, name) || name.empty())
        return {};
    std::string folder = log->PathName;
    if (folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder + name;
}

void CLogPane::OpenLogFile() {
    std::string path = LogFilePath();
    std::error_code error;
    // Today's file may not have been written yet: then there is nothing to open.
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return;
    int code = 0;
    if (!m_frame.OpenAndWait(path, &code))
        ReportOSCallError(1, code, "xdg-open");
}

QMenu* CLogPane::MakeContextMenu() {
    const int current = m_list->GetCurSel();
    const bool onHint = current >= 0 && m_list->ListModel()->Row(current).data == kLogHintData;
    std::optional<CLogConfig> log = m_source.Config();
    const bool canOpenFile = log && log->IsWrite && !log->PathName.empty();
    // The menu belongs to the window the pane sits in, like its other menus.
    QWidget* owner = parentWidget() ? parentWidget() : this;
    return MakeLogMenu(owner, onHint, canOpenFile, [this](int id) {
        switch (id) {
        case ID_LOG_SETTINGS:
            OpenLogSettings();
            break;
        case ID_LOG_CLEAR:
            ClearLines();
            break;
        case ID_LOG_OPEN_FILE:
            OpenLogFile();
            break;
        case ID_LOG_COPY:
            CopyLines();
            break;
        }
    });
}

void CLogPane::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = MakeContextMenu())
        tk::TrackPopupMenu(menu, event->globalPos());
    event->accept();
}

bool CLogPane::eventFilter(QObject* watched, QEvent* event) {
    // A right click makes the line under it current before the menu asks.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            QModelIndex index = m_list->indexAt(mouse->position().toPoint());
            m_list->SetCurSel(index.isValid() ? index.row() : -1);
        }
    }
    return QWidget::eventFilter(watched, event);
}

CLogListView::CLogListView(CBVSDoc& doc, CBVSMainFrame& frame, bool serverView)
    : CMonitorView(doc), m_frame(frame), m_serverView(serverView) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    CLogPane::Source source;
    source.Config = [this] { return LogConfig(); };
    source.FileName = [this](CWriteLogManager& writer, const CLogConfig& log, std::string& name) {
        if (m_serverView)
            return writer.GetServerLogFileName(name);
        return !m_group.empty() && writer.GetGroupLogFileName(m_group, log, name);
    };
    source.OpenSettings = [this] {
        // Opened once the menu or the double-click is over, as a posted command.
        CBVSMainFrame* frame = &m_frame;
        if (m_serverView) {
            QTimer::singleShot(0, frame, [frame] { frame->OpenServerSetupAtLogOptions(); });
        } else if (!m_group.empty()) {
            QTimer::singleShot(0, frame,
                               [frame, group = m_group] { frame->OpenGroupSetup(group, 0); });
        }
    };
    source.Cleared = [this] { m_pending.clear(); };
    source.DisplayOffText = serverView ? ids::kServerDisplayOff : ids::kGroupDisplayOff;
    m_pane =
        new CLogPane(this, frame, serverView ? Text(ids::kLogHeader) : Text(ids::kGroupLogHeader),
                     kInitialColumnWidth, std::move(source));
    InstallEasyMove(m_pane->List()->viewport(), [this] { return Document().Frame(); });
    layout->addWidget(m_pane);
    // The hint goes after the opener has named the group.
    QTimer::singleShot(0, m_pane, &CLogPane::ShowHint);
}

CLogListView::~CLogListView() = default;

std::optional<CLogConfig> CLogListView::LogConfig() const {
    auto settings = CurrentSettings();
    if (m_serverView)
        return settings->Server.Log;
    const CGroup* group = settings->Groups.FindGroup(m_group);
    if (!group)
        return std::nullopt;
    return group->Log;
}

void CLogListView::Queue(std::unique_ptr<CLogItem> item) {
    if (!item)
        return;
    m_pending.push_back(std::move(item));
    if (!m_flushQueued) {
        m_flushQueued = true;
        const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kLogFlushMs;
        QTimer::singleShot(int(std::max<qint64>(0, kLogFlushMs - since)), this,
                           &CLogListView::Flush);
    }
}

void CLogListView::Flush() {
    m_flushQueued = false;
    m_sinceFlush.start();
    if (m_pending.empty())
        return;
    std::vector<std::unique_ptr<CLogItem>> pending;
    pending.swap(m_pending);
    std::optional<CLogConfig> log = LogConfig();
    if (!log)
        return; // the group is gone: its lines go unseen
    std::vector<tk::ListRow> rows;
    rows.reserve(pending.size());
    // Only a formatted line sizes the column again: a long raw line (a
    // start-up banner, an error report) is scrolled to, not fitted.
    bool fit = false;
    for (const auto& item : pending) {
        if (std::optional<CLogViewLine> line = FormatLogViewLine(*item, *log, m_serverView)) {
            rows.push_back(tk::ListRow{{line->Text}, line->Image, 0, 0});
            fit = fit || !item->IsRawLine();
        }
    }
    m_pane->Append(std::move(rows), fit);
}

CBVServerLogView::CBVServerLogView(CBVSDoc& doc, CBVSMainFrame& frame)
    : CLogListView(doc, frame, true) {
    doc.SetTitle(Text(ids::kServerLogTitle));
    connect(&m_frame.Hub(), &CMainFrameHub::ServerLogRecord, this,
            [this](const CLogItem& item) { Queue(std::make_unique<CLogItem>(item)); });
    g_pServerLogView = this;
}

CBVServerLogView::~CBVServerLogView() {
    if (g_pServerLogView == this)
        g_pServerLogView = nullptr;
}

QPointer<CBVServerLogView> g_pServerLogView;

CBVGroupLogView::CBVGroupLogView(CBVSDoc& doc, CBVSMainFrame& frame)
    : CLogListView(doc, frame, false) {
    doc.SetTitle(doc.Template().DocumentName());
}

CBVGroupLogView::~CBVGroupLogView() {
    m_frame.Hub().GroupLogViews().RemoveView(this);
}

void CBVGroupLogView::SetGroupName(const std::string& group) {
    m_group = group;
    Document().SetTitle(
        Text(ids::kGroupLogTitle).replace(QStringLiteral("%s"), QString::fromStdString(group)));
    // The group's own icon, when it has one, marks its window and tab; it is
    // read off the window's thread.
    {
        auto settings = CurrentSettings();
        if (const CGroup* found = settings->Groups.FindGroup(group))
            IconFromFileLater(found->ICLFileName, found->ICLIndex, this, [this](const QIcon& icon) {
                if (QWidget* frame = Document().Frame())
                    frame->setWindowIcon(icon);
            });
    }
    m_frame.Hub().GroupLogViews().AddView(group, this);
}

void CBVGroupLogView::CloseView() {
    // From now on no line reaches this window; it goes when its frame has
    // handled the close.
    m_frame.Hub().GroupLogViews().RemoveView(this);
    if (QWidget* frame = Document().Frame())
        frame->close();
}

void CBVServerLogChildFrame::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

} // namespace bv
