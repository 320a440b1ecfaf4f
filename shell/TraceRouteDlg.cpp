#include "shell/TraceRouteDlg.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "engine/IcmpNameLookup.h"
#include "platform/ThreadPriority.h"
#include "resources/LogCodes.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "services/OSCallError.h"
#include "shell/EasyMove.h"
#include "shell/LogViews.h"
#include "toolkit/FullRowList.h"
#include "toolkit/RoundButton.h"

namespace bv {

namespace {

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

// Fills the %s and %u fields of a text from the string table in order,
// without trusting it as a printf format.
QString Fill(QString text, const QStringList& values) {
    int next = 0;
    for (int at = 0; (at = text.indexOf(QLatin1Char('%'), at)) >= 0 && at + 1 < text.size();) {
        const QChar kind = text.at(at + 1);
        if ((kind == QLatin1Char('s') || kind == QLatin1Char('u')) && next < values.size()) {
            text.replace(at, 2, values.at(next));
            at += int(values.at(next++).size());
        } else {
            at += 2;
        }
    }
    return text;
}

// 0 when the text names no address, as the resolver gives.
unsigned Resolve(const std::string& host) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1)
        return parsed.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return 0;
    const unsigned result = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return result;
}

QString Dotted(unsigned address) {
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &a, text, sizeof text))
        return Text(ids::kUnknownAddress);
    return QString::fromLatin1(text);
}

// The node's name, or empty when it has none. No node answers from the
// broadcast address, and an unanswered probe names 0.0.0.0.
QString NameOf(unsigned address) {
    if (address == INADDR_BROADCAST || address == INADDR_ANY)
        return {};
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = address;
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&where), sizeof where, host, sizeof host, nullptr,
                      0, NI_NAMEREQD) != 0)
        return {};
    return QString::fromLocal8Bit(host);
}

} // namespace

CIPTracertDlg::CIPTracertDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Text(ids::kTraceRouteTitle));
    // A fixed-pitch font: the hop numbers and times of the lines stand in
    // columns.
    QFont fixed = font();
    fixed.setStyleHint(QFont::Monospace);
    fixed.setFamily(QStringLiteral("monospace"));
    setFont(fixed);
    InstallEasyMove(this, [this] { return this; });
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(Text(ids::kTargetLabel), this));
    m_edit = new QLineEdit(this);
    top->addWidget(m_edit, 1);
    m_start = new tk::CRoundRectButton(Text(ids::kTraceStart), this);
    m_stop = new tk::CRoundRectButton(Text(ids::kTraceStop), this);
    top->addWidget(m_start);
    top->addWidget(m_stop);
    layout->addLayout(top);
    auto* middle = new QHBoxLayout;
    middle->addWidget(new QLabel(Text(ids::kRouteLabel), this));
    middle->addStretch(1);
    m_clear = new tk::CRoundRectButton(Text(ids::kClear), this);
    middle->addWidget(m_clear);
    layout->addLayout(middle);
    m_list = new tk::CFullRowListCtrl(this);
    m_list->ListModel()->SetColumns({{QStringLiteral("-.-"), 100, Qt::AlignLeft}});
    m_list->ApplyColumns();
    m_list->horizontalHeader()->hide();
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->SetFullRowSelect(true);
    m_list->SetFocusFrame(false);
    layout->addWidget(m_list, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* close = new tk::CRoundRectButton(Text(ids::kClose), this);
    bottom->addWidget(close);
    layout->addLayout(bottom);
    resize(560, 380);

    connect(m_start, &QPushButton::clicked, this, &CIPTracertDlg::OnStart);
    connect(m_stop, &QPushButton::clicked, this, &CIPTracertDlg::OnStop);
    connect(m_clear, &QPushButton::clicked, this, &CIPTracertDlg::OnClear);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the address edit reaches the dialog, which presses its
    // default button: the start button while idle. Nothing else may answer
    // it, or the stop button, the default once the trace runs, would be
    // pressed by the same key.

    m_workerStarted = StartWorker();
    SetIdle(true);
    if (!m_workerStarted) {
        // Nothing can be traced: only closing remains.
        m_edit->setEnabled(false);
        m_start->setEnabled(false);
        m_clear->setEnabled(false);
    }
}

bool CIPTracertDlg::StartWorker() {
    // One socket now tells whether the system lets this program send ICMP
    // echoes at all; each trace opens its own.
    CIcmpTracer check;
    if (!check.Open()) {
        ReportOSCallError(ECODE_LOADLIBRARY, check.OpenError(), CIcmpNameLookup::kName);
        return false;
    }
    check.Close();
    return m_worker.CreateThread();
}

CIPTracertDlg::~CIPTracertDlg() {
    m_worker.Quit();
}

void CIPTracertDlg::SetHost(const QString& host, bool startAtOnce) {
    m_edit->setText(host);
    m_startAtOnce = startAtOnce;
}

void CIPTracertDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_startAtOnce) {
        m_startAtOnce = false;
        QMetaObject::invokeMethod(this, &CIPTracertDlg::OnStart, Qt::QueuedConnection);
    }
}

void CIPTracertDlg::OnStart() {
    const QString host = m_edit->text().trimmed();
    m_edit->setText(host);
    if (host.isEmpty() || !m_workerStarted || !m_start->isVisibleTo(this))
        return;
    m_worker.StartTrace(host.toStdString());
    SetIdle(false);
}

void CIPTracertDlg::OnStop() {
    m_worker.SetStop();
    SetIdle(true);
}

void CIPTracertDlg::OnClear() {
    m_list->ListModel()->Clear();
}

bool CIPTracertDlg::IsBusy() const {
    return !m_start->isVisibleTo(const_cast<CIPTracertDlg*>(this));
}

QStringList CIPTracertDlg::Lines() const {
    QStringList lines;
    const tk::FullRowListModel* model = m_list->ListModel();
    for (int i = 0; i < model->rowCount(); ++i)
        lines << model->Row(i).cells.value(0);
    return lines;
}

void CIPTracertDlg::SetIdle(bool idle) {
    QPushButton* shown = idle ? m_start : m_stop;
    QPushButton* hidden = idle ? m_stop : m_start;
    // The focus on what is about to be hidden or disabled goes to the button
    // that takes its place, never on along the chain to "지우기": Enter then
    // presses the default, the stop button while busy, the start button idle.
    QWidget* focus = focusWidget();
    const bool moveFocus = focus == hidden || (!idle && focus == m_edit);
    shown->setVisible(true);
    shown->setDefault(true);
    hidden->setDefault(false);
    if (moveFocus)
        shown->setFocus(Qt::OtherFocusReason);
    m_edit->setEnabled(idle);
    hidden->setVisible(false);
}

void CIPTracertDlg::AddLine(const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            const int row = m_list->ListModel()->AppendRow(tk::ListRow{{text}, -1, 0, 0});
            // The one column is as wide as its longest line, at least the
            // list's width: a long router name is scrolled to, never cut.
            FitLogColumn(m_list, 1);
            m_list->setColumnWidth(0,
                                   std::max(m_list->columnWidth(0), m_list->viewport()->width()));
            m_list->scrollTo(m_list->ListModel()->index(row, 0));
        },
        Qt::QueuedConnection);
}

void CIPTracertDlg::PostIdle() {
    QMetaObject::invokeMethod(
        this, [this] { SetIdle(true); }, Qt::QueuedConnection);
}

// ---- the worker ------------------------------------------------------------

bool CIPTracertThread::CreateThread() {
    m_closing.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_closing.valid())
        return false;
    try {
        m_thread = std::thread([this] {
            LowerThreadPriority();
            m_tid = static_cast<int>(::gettid());
            if (InitInstance())
                Run();
            ExitInstance();
        });
    } catch (const std::system_error&) {
        return false;
    }
    m_started = true;
    return true;
}

CIPTracertThread::~CIPTracertThread() {
    Quit();
}

void CIPTracertThread::Quit() {
    // A waiting probe wakes at once and the trace skips what is left; its
    // lines are posted, never waited for, so joining here cannot deadlock.
    m_stopFlag = true;
    m_quit = true;
    {
        std::scoped_lock lock(m_lock);
        m_startSignalled = true;
    }
    m_wake.notify_all();
    if (m_closing.valid()) {
        const eventfd_t one = 1;
        (void)::eventfd_write(m_closing.get(), one);
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CIPTracertThread::StartTrace(const std::string& target) {
    {
        std::scoped_lock lock(m_lock);
        m_target = target;
        m_startSignalled = true;
    }
    m_wake.notify_all();
}

int CIPTracertThread::Nice() const {
    const int tid = m_tid;
    if (!tid)
        return 0;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno ? 0 : nice;
}

int CIPTracertThread::Run() {
    for (;;) {
        std::string target;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_startSignalled; });
            m_startSignalled = false;
            if (m_quit)
                return 0;
            target = m_target;
        }
        Trace(target);
    }
}

void CIPTracertThread::Trace(const std::string& target) {
    const auto idle = [this] { m_owner.PostIdle(); };
    CIcmpTracer tracer;
    if (!tracer.Open()) {
        m_owner.AddLine(Text(ids::kOpenFailed));
        idle();
        return;
    }
    const unsigned address = Resolve(target);
    m_stopFlag = false;
    const QString dotted = Dotted(address);
    const QString name = NameOf(address);
    const QString hops = QString::number(CIPTracertDlg::kMaxHops);
    const QString size = QString::number(CIcmpTracer::kDataSize);
    if (!name.isEmpty())
        m_owner.AddLine(Fill(Text(ids::kTracing), {name, dotted, hops, size}));
    else
        m_owner.AddLine(
            Fill(Text(ids::kTracingUnknown), {QString::fromStdString(target), hops, size}));
    for (int ttl = 1; ttl <= CIPTracertDlg::kMaxHops; ++ttl) {
        if (m_quit)
            return; // the dialog is closing: nobody reads the rest
        if (m_stopFlag) {
            m_owner.AddLine(Text(ids::kInterrupted));
            idle();
            return;
        }
        CIcmpTracer::CProbeResult probe;
        const CIcmpTracer::EProbe how =
            tracer.Probe(address, ttl, m_probeTimeoutMs, m_closing.get(), &probe);
        if (how == CIcmpTracer::EProbe::Woken || m_quit)
            return;
        if (how == CIcmpTracer::EProbe::Failed) {
            // The echo never left: every further probe would fail the same
            // way, so the trace ends with the system's reason.
            m_owner.AddLine(Text(ids::kPingError).arg(probe.Error));
            idle();
            return;
        }
        // An unanswered probe shows the time it waited, from no node (0.0.0.0).
        QString line = Text(ids::kHopTime).arg(ttl, 2).arg(probe.Ms, 5);
        const QString hopName = NameOf(probe.From);
        if (!hopName.isEmpty())
            line += Text(ids::kHopNamed).arg(hopName, Dotted(probe.From));
        else
            line += Text(ids::kHopAddress).arg(Dotted(probe.From));
        m_owner.AddLine(line);
        // The target's answer ends the trace, except at the first hop: a
        // host on the local network answers there already, and shows twice.
        if (ttl > 1 && how == CIcmpTracer::EProbe::Answered && probe.From == address)
            break;
    }
    idle();
    m_owner.AddLine(Text(ids::kTraceComplete));
}

} // namespace bv
