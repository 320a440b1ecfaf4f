#include "shell/AboutDlg.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/TextFormat.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "toolkit/LinkLabel.h"
#include "toolkit/RollingText.h"
#include "toolkit/RoundButton.h"

namespace bv {
namespace {

// The summary of the running server, piece by piece; the printf formats
// among them are checked against the built-in ones when a pack loads.
constexpr int kAboutDialog = 100;
constexpr int kNoticeControl = 1180;
constexpr int kInformationBitmap = 162;
constexpr int kProgramIcon = 128;
constexpr int kStandingStill = 2;
constexpr int kPictureGap = 6;

std::string TimeText(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d(%H:%M:%S)", &local);
    return text;
}

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

std::string Format(unsigned id) {
    return res::LoadString(id);
}

QLabel* Link(QWidget* parent, const QString& text, const QString& address) {
    auto* label = new tk::CTooltipLinkLabel(text, parent);
    label->SetLinkUrl(address);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

std::string BuildAboutSummary(const CAboutFacts& f) {
    std::string text;
    text += FormatText(Format(ids::kSummarySockets).c_str(), f.SocketVersion, f.MaxSockets,
                       f.SocketDescription.c_str());
    text += FormatText(Format(ids::kSummaryTimes).c_str(), TimeText(f.StartTime).c_str(),
                       TimeText(f.Now).c_str());
    text += FormatText(Format(ids::kSummaryDatabases).c_str(), f.SupportedDatabases.c_str());
    if (f.BoundHomeIP.empty())
        text += FormatText(Format(ids::kSummaryAnyAddress).c_str(), f.BoundPort);
    else
        text +=
            FormatText(Format(ids::kSummaryAddress).c_str(), f.BoundHomeIP.c_str(), f.BoundPort);
    text += f.MaxConnect > 0 ? FormatText(Format(ids::kSummaryMaxConnect).c_str(), f.MaxConnect)
                             : Format(ids::kSummaryNoMaxConnect);
    text += f.MaxSpeed > 0 ? FormatText(Format(ids::kSummaryMaxSpeed).c_str(), f.MaxSpeed)
                           : Format(ids::kSummaryNoMaxSpeed);
    text += FormatText(Format(ids::kSummaryCounts).c_str(),
                       static_cast<unsigned long long>(f.TotalConnections), f.Online);
    if (!f.LocalIPs.empty()) {
        text += Format(ids::kSummaryLocalAddresses);
        // Last to first; only the first stands without a ", " after it.
        for (std::size_t i = f.LocalIPs.size(); i-- > 0;)
            text += i == 0 ? f.LocalIPs[i] : f.LocalIPs[i] + ", ";
    }
    if (f.PassiveRange)
        text += FormatText(Format(ids::kSummaryPassive).c_str(),
                           f.PassiveIP.empty() ? Format(ids::kSummaryNone).c_str()
                                               : f.PassiveIP.c_str(),
                           f.PassiveStart, f.PassiveEnd);
    return text;
}

CAboutDlg::CAboutDlg(QWidget* parent, const QString& summary, bool easyMove)
    : QDialog(parent), m_summary(summary), m_easyMove(easyMove) {
    setWindowTitle(Text(ids::kProductName) + Text(ids::kAboutSuffix));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    // The program's icon at the top left.
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(res::ResourceModule::Icon(kProgramIcon).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* links = new QVBoxLayout;
    links->addWidget(Link(this, Text(ids::kProductName), Text(ids::kSupportAddress)));
    // The notice is the resources' own, so a language pack can word it.
    links->addWidget(Link(this, res::ResourceModule::DialogText(kAboutDialog, kNoticeControl),
                          Text(ids::kMakerAddress)));
    top->addLayout(links, 1);
    layout->addLayout(top);

    QString shown = summary;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The picture stands still (direction 2) in the middle of the control.
    auto* information = new tk::CRollingTextStatic(shown, this, kStandingStill);
    information->setObjectName(QStringLiteral("Information"));
    information->LoadBitmap(kInformationBitmap);
    QFont fixed = information->font();
    fixed.setStyleHint(QFont::Monospace);
    fixed.setFamily(QStringLiteral("monospace"));
    information->setFont(fixed);
    // Wide enough for every line. The picture stands in the middle of the
    // control and the lines start at its top: twice the lines' height keeps
    // the picture clear of them, so none is covered.
    const QSize text = QFontMetrics(fixed).size(0, shown);
    const int picture = information->BitmapSize().height();
    information->setMinimumSize(std::max(520, text.width() + 24),
                                2 * (text.height() + kPictureGap) + picture);
    layout->addWidget(information, 1);

    auto* ok = new tk::CRoundRectButton(Text(ids::kOk), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void CAboutDlg::mousePressEvent(QMouseEvent* event) {
    QDialog::mousePressEvent(event);
    if (m_easyMove && event->button() == Qt::LeftButton)
        m_dragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CAboutDlg::mouseMoveEvent(QMouseEvent* event) {
    // The body drags the dialog when the option asks for it.
    if (m_easyMove && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragFrom);
    QDialog::mouseMoveEvent(event);
}

} // namespace bv
