#include "shell/SecureEventLogWnd.h"
#include "shell/SessionMenu.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>

#include "guibase/HelpContext.h"
#include "guibase/HelpContexts.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "services/LogFiles.h"
#include "shell/BVSMainFrame.h"
#include "shell/LogViews.h"
#include "shell/SessionInfo.h"
#include "shell/SessionTableModel.h"
#include "toolkit/FullRowList.h"
#include "toolkit/OwnerDrawnMenu.h"

namespace bv {

namespace {

constexpr int kInfoImage = 0;
constexpr int kErrorImage = 6;
constexpr int kColumnWidth = 300;
constexpr int kMainKeys = 128;

// Tab order: server, group, own account, other home; tab i shows category i+1.
constexpr std::array<unsigned, CSecureEventLogWnd::kLists> kTabTexts = {1001, 1002, 1003, 1004};

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

int ImageFor(WORD id) {
    switch (id >> 8) {
    case 0x1:
        return kErrorImage;
    case 0x2:
        return id >= 0x209 && id <= 0x20B ? kErrorImage : kInfoImage;
    case 0x3:
        return id >= 0x307 && id <= 0x30D ? kErrorImage : kInfoImage;
    case 0x4:
        return id >= 0x407 && id <= 0x40C ? kErrorImage : kInfoImage;
    default:
        return kInfoImage;
    }
}

// As wide as the longest row and at least as wide as the list: no row is cut,
// and a long one scrolls sideways. Events can arrive by the thousand a second,
// so an added row is measured alone (`newRows`); a resize measures them all.
void FitEventColumn(tk::CFullRowListCtrl* list, int newRows = -1) {
    FitLogColumn(list, newRows);
    list->setColumnWidth(0, std::max(list->columnWidth(0), list->viewport()->width()));
}

// Events come by the thousand within the same second, and the time zone
// look-up is the costliest part of a row: the last second's text is kept.
// The window's thread only.
QString EventTime(std::time_t time) {
    static std::time_t last = -1;
    static QString text;
    if (time != last) {
        text = QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("yyyy-MM-dd(HH:mm:ss)"));
        last = time;
    }
    return text;
}

} // namespace

QString SecureEventRowText(const CSecureEventNotify& notice) {
    const CSecureEvent* definition = g_SecureManager.FindEvent(notice.SecureEventID);
    if (!definition)
        return {};
    // What the client typed and its host's name, escaped as the log lines
    // are: an override in a typed account name must not reorder the row.
    auto shown = [](const std::string& value) { return Q(EscapeControlChars(value, true)); };
    const QString when = EventTime(notice.Time);
    const QString name = Q(definition->EventName);
    QString text;
    if (notice.SecureEventID == SEID_SERVER_SYSTEM_ERROR) {
        text = QStringLiteral("%1, %2 [%3]").arg(when, name, shown(notice.UserID));
    } else {
        text = QStringLiteral("%1, %2 (%3, %4[%5], %6, %7)")
                   .arg(when, name, shown(notice.UserID), shown(notice.IPAddress),
                        shown(notice.HostName), shown(notice.GroupName), shown(notice.MemberID));
    }
    if (notice.Repeats > 1)
        text += QStringLiteral(" (x%1)").arg(notice.Repeats);
    text.remove(QStringLiteral("\r\n"));
    return text;
}

CSecureEventLogWnd::CSecureEventLogWnd(CBVSMainFrame& frame, QWidget* parent)
    : QTabWidget(parent), m_frame(frame) {
    const res::CImageList images = LineImages();
    for (int i = 0; i < kLists; ++i) {
        auto* list = new tk::CFullRowListCtrl(this);
        list->SetImageList(images);
        list->ListModel()->SetColumns({{QStringLiteral("_dummy_"), kColumnWidth, Qt::AlignLeft}});
        list->ApplyColumns();
        list->horizontalHeader()->hide();
        list->horizontalHeader()->setStretchLastSection(false);
        list->SetFocusFrame(false);
        list->SetBkBitmapPicker(true);
        list->SetFullRowSelect(true);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
            if (QMenu* menu = MakeContextMenu())
                tk::TrackPopupMenu(menu, list->viewport()->mapToGlobal(at));
        });
        connect(list, &tk::CFullRowListCtrl::rowDoubleClicked, this, [this](int row) {
            if (row >= 0)
                RunCommand(ID_SESSION_WINDOW);
        });
        m_lists[std::size_t(i)] = list;
        addTab(list, Text(kTabTexts[std::size_t(i)]));
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
    }
    setCurrentIndex(0);
    // Without the table the keys keep their ordinary handling.
    m_keys = res::ResourceModule::Accelerators(kMainKeys);
    tabBar()->installEventFilter(this);
    installEventFilter(this);
}

int CSecureEventLogWnd::AcceleratorCommand(const QKeyEvent& key) const {
    if (key.key() == 0 || key.key() == Qt::Key_unknown)
        return 0;
    const QKeySequence pressed(
        QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    for (const res::Accelerator& accelerator : m_keys)
        if (accelerator.keys.matches(pressed) == QKeySequence::ExactMatch)
            return accelerator.commandId;
    return 0;
}

bool CSecureEventLogWnd::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
        for (tk::CFullRowListCtrl* list : m_lists)
            if (list && watched == list->viewport())
                FitEventColumn(list);
        break;
    case QEvent::MouseButtonPress: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton || button == Qt::RightButton)
            SetHelpContext(help::kSecurityEvents);
        break;
    }
    case QEvent::ShortcutOverride:
        // Claimed here, so that the key arrives as a press below, whether the
        // window is docked or floats on its own.
        if (AcceleratorCommand(*static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (const int command = AcceleratorCommand(*key)) {
            m_frame.Commands().Dispatch(command);
            return true;
        }
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return true;
        break;
    }
    default:
        break;
    }
    return QTabWidget::eventFilter(watched, event);
}

CSecureEventLogWnd::~CSecureEventLogWnd() = default;

void CSecureEventLogWnd::AddSecurityEvent(std::unique_ptr<CSecureEventNotify> notice) {
    AddEvent(std::move(notice));
}

bool CSecureEventLogWnd::AddEvent(std::unique_ptr<CSecureEventNotify> notice) {
    if (!notice || !notice->IsValidID())
        return false;
    const int category = notice->SecureEventID >> 8;
    if (category < 1 || category > kLists)
        return false;
    const QString text = SecureEventRowText(*notice);
    if (text.isEmpty())
        return false;
    const std::size_t tab = std::size_t(category - 1);
    tk::CFullRowListCtrl* list = m_lists[tab];
    tk::FullRowListModel* model = list->ListModel();
    auto& records = m_records[tab];
    while (model->rowCount() >= kMaxRows) {
        model->RemoveRow(0);
        records.pop_front();
    }
    const int image = ImageFor(notice->SecureEventID);
    const quint64 session = notice->SessionID;
    records.push_back(std::move(notice));
    model->AppendRow(tk::ListRow{{text}, image, 0, session});
    // Events come in bursts: the column is fitted to the rows a burst added
    // once it has been taken in, and rows gone again by then are not measured.
    ++m_unfitted[tab];
    if (!m_bFitPending) {
        m_bFitPending = true;
        QTimer::singleShot(0, this, &CSecureEventLogWnd::FitAddedRows);
    }
    return true;
}

void CSecureEventLogWnd::FitAddedRows() {
    m_bFitPending = false;
    for (std::size_t tab = 0; tab < m_lists.size(); ++tab) {
        tk::CFullRowListCtrl* list = m_lists[tab];
        const int rows = list->ListModel()->rowCount();
        const int added = std::min(std::exchange(m_unfitted[tab], 0), rows);
        if (added <= 0)
            continue;
        FitEventColumn(list, added);
        list->scrollTo(list->ListModel()->index(rows - 1, 0));
    }
}

const CSecureEventNotify* CSecureEventLogWnd::Record(int tab, int row) const {
    if (tab < 0 || tab >= kLists)
        return nullptr;
    const auto& records = m_records[std::size_t(tab)];
    if (row < 0 || std::size_t(row) >= records.size())
        return nullptr;
    return records[std::size_t(row)].get();
}

QMenu* CSecureEventLogWnd::MakeContextMenu() {
    const int tab = currentIndex();
    if (tab < 0 || m_lists[std::size_t(tab)]->GetCurSel() < 0)
        return nullptr;
    return MakeSessionMenu(this, [this](int id) { RunCommand(id); });
}

void CSecureEventLogWnd::RunCommand(int id) {
    const int tab = currentIndex();
    if (tab < 0)
        return;
    const CSecureEventNotify* record = Record(tab, m_lists[std::size_t(tab)]->GetCurSel());
    if (!record || record->SessionID == 0)
        return;
    const DWORD session = record->SessionID;
    // A session that has ended takes its actions with it.
    CSessionWindowInfo online;
    if (!m_frame.Sessions().ReadSessionDetails(session, &online))
        return;
    if (RunCommonSessionCommand(m_frame, session, id))
        return;
    switch (id) {
    // The session's own account and address: the record may predate a login.
    case ID_USER_SETUP:
        m_frame.OpenUserSetup(online.UserID, 1);
        break;
    case ID_TRACE_ROUTE:
        m_frame.OnOpenTraceRoute(online.IP);
        break;
    default:
        break;
    }
}

} // namespace bv
