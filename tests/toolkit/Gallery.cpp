/*
 * Builds a test window that puts the toolkit's widgets on show: a docked info pane of tab pages on
 * the left, a docked event list at the bottom, and a central grid holding a log list and small
 * controls. One command registry, created first, drives the menu bar, toolbar, accelerators and
 * the popup menu, so its update handlers decide check and enable states wherever those commands
 * appear. Compose then grabs the window and two opened popup menus and lays them side by side in
 * one image.
 */
#include "Gallery.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include "resources/module/ResourceModule.h"
#include "toolkit/ColorEdit.h"
#include "toolkit/ColorLabel.h"
#include "toolkit/ColorSwatchCombo.h"
#include "toolkit/CommandRegistry.h"
#include "toolkit/DockingDialogBar.h"
#include "toolkit/FontFaceCombo.h"
#include "toolkit/FullRowList.h"
#include "toolkit/LinkLabel.h"
#include "toolkit/MenuBuilder.h"
#include "toolkit/OwnerDrawnMenu.h"
#include "toolkit/RollingText.h"
#include "toolkit/RoundButton.h"
#include "toolkit/ScrollDialog.h"
#include "toolkit/TabSheet.h"
#include "toolkit/TextProgressBar.h"

namespace bv::tktest {

using namespace bv::tk;
using bv::res::ResourceModule;

namespace {

// Fills a ListRow from its cells and image index; rows built without an image index get -1.
ListRow Row(QStringList cells, int image = -1) {
    ListRow row;
    row.cells = std::move(cells);
    row.image = image;
    return row;
}

} // namespace

// The registry is made in the initializer list so that its update handlers can be registered
// before any menu or toolbar is filled from it.
Gallery::Gallery() : m_registry(std::make_unique<CommandRegistry>()) {
    setWindowTitle("Brevaned toolkit gallery");
    setWindowIcon(ResourceModule::Icon(128));
    resize(1000, 680);
    bool online = true;
    // online is captured by value, so the check state this handler reports is fixed at the value
    // it had when the lambda was made.
    m_registry->SetUpdateHandler(32772, [online](CommandState& s) { s.SetCheck(online); });
    m_registry->SetUpdateHandler(32843, [](CommandState& s) { s.SetCheck(true); });
    m_registry->SetUpdateHandler(32804, [](CommandState& s) { s.Enable(false); });
    // The window's menus take the images of toolbar 129, as the main window's.
    auto* menus = new CCoolMenuManager(this);
    menus->AttachToWindow(this);
    menus->LoadToolbar(129);
    FillMenuBar(menuBar(), 128, *m_registry);
    auto* toolbar = addToolBar("main");
    FillToolBar(toolbar, 128, *m_registry, {}, ResourceModule::ImageList(151, 35, Qt::white));
    InstallAccelerators(this, 128, *m_registry);

    // Left: the info pane, a tab sheet of two scrolling pages.
    auto* pane = new QWidget;
    // Gives the pane a starting size before it is handed to the dock bar.
    pane->resize(230, 400);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    auto* tabs = new CTabSheet;
    tabs->SetImageList(ResourceModule::ImageList(140, 16, Qt::white));
    auto* server = new CScrollDialog;
    // The 420-pixel scroll height is more than the 400-pixel pane can show once the tab header is
    // drawn, so this page should scroll vertically.
    server->SetScrollSizes(CScrollDialog::MM_TEXT, {200, 420});
    auto* form = new QFormLayout(server->Content());
    form->addRow("서버 시작:", new QLabel("2026-12-14 09:00"));
    form->addRow("총 접속자 수:", new QLabel("1,204"));
    form->addRow("현 접속 수:", new QLabel("17"));
    form->addRow("업로드:", new QLabel("3,512"));
    form->addRow("다운로드:", new QLabel("48,733"));
    auto* sessions = new CFullRowListCtrl;
    sessions->ListModel()->SetColumns({{"계정(ID)", 93}, {"접속시간", 116}});
    sessions->ApplyColumns();
    sessions->SetColumnLines(true);
    sessions->SetImageList(ResourceModule::ImageList(137, 16, Qt::black));
    const char* users[] = {"ftpuser", "guest", "관리자", "webmaster", "백업계정"};
    for (int i = 0; i < 5; ++i)
        sessions->ListModel()->AppendRow(
            Row({users[i], QString("09:%1:12").arg(10 + i * 7)}, i % 3));
    tabs->AddPage(server, "서버", 0);
    tabs->AddPage(sessions, "접속", 1);
    paneLayout->addWidget(tabs);
    auto* infoBar = new CDialogHostBar(this);
    // The pane is stored in m_hosted before Create hands it to the dock bar; the event list below
    // is handled in the same order.
    m_hosted.emplace_back(pane);
    infoBar->Create(this, pane, 156, Qt::LeftDockWidgetArea, 107);

    // Bottom: the security event log.
    auto* events = new CListViewEx(nullptr);
    events->resize(600, 110);
    events->ListModel()->SetColumns(
        {{"시간", 130}, {"IP 주소", 110}, {"계정", 90}, {"이벤트", 300}});
    events->ApplyColumns();
    events->SetColumnLines(true);
    events->ListModel()->AppendRow(
        Row({"2026-12-14 21:01", "10.0.0.7", "guest", "암호 오류 3회 - 임시 BlackList에 추가"}));
    events->ListModel()->AppendRow(
        Row({"2026-12-14 21:04", "192.168.1.20", "admin", "접근 제한된 IP = 192.168.1.20"}));
    auto* eventBar = new CDialogHostBar(this);
    m_hosted.emplace_back(events);
    eventBar->Create(this, events, 1000, Qt::BottomDockWidgetArea, 32842);

    // Centre: the log list with a tiled background, and the small controls.
    auto* centre = new QWidget;
    auto* grid = new QGridLayout(centre);
    auto* log = new CListViewEx(nullptr);
    log->ListModel()->SetColumns({{"시간", 120},
                                  {"IP", 100},
                                  {"그룹", 70},
                                  {"사용자", 80},
                                  {"크기", 70, Qt::AlignRight},
                                  {"내용", 240}});
    log->ApplyColumns();
    log->SetColumnLines(true);
    log->SetImageList(ResourceModule::ImageList(138, 16, Qt::black));
    // The 150-row cap is above the 40 rows appended next, so every one of those rows is kept.
    log->ListModel()->SetRowCap(150);
    for (int i = 0; i < 40; ++i)
        log->ListModel()->AppendRow(
            Row({QString("21:%1:05").arg(i, 2, 10, QChar('0')),
                 "192.168.0." + QString::number(20 + i), i % 2 ? "staff" : "",
                 i % 3 ? "ftpuser" : "한국어사용자이름", QString::number(i * 123457),
                 QString("RETR /pub/자료실/file%1.zip - 226 전송 완료").arg(i)},
                i % 5));
    // With the frame shown while the list lacks focus, the selected third row (index 2) still
    // appears in a grab.
    log->SetSelFrameWhenInactive(true);
    log->SetCurSel(2);
    grid->addWidget(log, 0, 0, 1, 3);

    auto* progress = new QGroupBox("전송 / 용량");
    auto* pl = new QVBoxLayout(progress);
    progress->setMinimumWidth(190);
    auto* transfer = new CPercentProgressCtrl;
    transfer->SetPos(62);
    auto* quota = new CPercentProgressCtrl;
    // With a range of 0 to 500, position 120 is 24 percent; transfer uses the default range.
    quota->SetRange(0, 500);
    quota->SetPos(120);
    quota->SetCaption("120 MB / 500 MB");
    pl->addWidget(transfer);
    pl->addWidget(quota);
    grid->addWidget(progress, 1, 0);

    auto* links = new QGroupBox("링크 / 롤링 텍스트");
    auto* ll = new QVBoxLayout(links);
    auto* home = new CTooltipLinkLabel("Brevaned 홈페이지");
    home->SetLinkUrl(ResourceModule::Text(112));
    auto* logo = new CLinkLabel;
    logo->setPixmap(ResourceModule::Bitmap(164));
    logo->SetLinkUrl(ResourceModule::Text(112));
    auto* rolling = new CRollingTextStatic("Brevaned FTP Server v1.0.3", nullptr, 2);
    rolling->setMinimumSize(200, 70);
    rolling->LoadBitmap(162);
    ll->addWidget(home);
    ll->addWidget(logo);
    ll->addWidget(rolling);
    grid->addWidget(links, 1, 1);

    auto* small = new QGroupBox("작은 컨트롤");
    auto* sl = new QGridLayout(small);
    sl->addWidget(new CRoundRectButton("확인"), 0, 0);
    auto* off = new CRoundRectButton("적용");
    off->setEnabled(false);
    sl->addWidget(off, 0, 1);
    auto* fonts = new CTrueTypeFontCombo;
    fonts->setCurrentFont(QFont("Noto Sans CJK KR"));
    sl->addWidget(fonts, 1, 0, 1, 2);
    auto* colours = new CColorSwatchCombo;
    colours->setCurrentIndex(13);
    sl->addWidget(colours, 2, 0);
    auto* label = new CColorStaticEx("보안 경고");
    label->SetBkColor(QColor(255, 255, 0));
    label->SetTextColor(Qt::red);
    sl->addWidget(label, 2, 1);
    auto* edit = new CColorEditEx;
    edit->setText("알림창 미리보기");
    edit->SetBkColor(QColor(0, 0, 128));
    edit->SetTextColor(Qt::yellow);
    sl->addWidget(edit, 3, 0, 1, 2);
    grid->addWidget(small, 1, 2);
    // Only row 0 stretches, so the log list takes any extra height, while the three columns share
    // the width equally.
    grid->setRowStretch(0, 1);
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    setCentralWidget(centre);
}

Gallery::~Gallery() = default;

QImage Gallery::Compose() {
    const QImage window = grab().toImage();
    // The tray menu is built from the same registry, so its items take the same check and enable
    // states as the main menus.
    QMenu* tray = LoadPopupMenu(138, 0, *m_registry, this);
    SetMenuBanner(tray, ResourceModule::Bitmap(149), true);
    // aboutToShow is emitted by hand so that whatever is connected to it runs before the menu is
    // shown and grabbed.
    emit tray->aboutToShow();
    tray->popup(QPoint(0, 0));
    (void)QTest::qWaitForWindowExposed(tray);
    const QImage trayImage = tray->grab().toImage();
    tray->close();
    // Takes the menu of the second top-level menu-bar action, which the code expects to exist and
    // to be a QMenu.
    QMenu* server = qobject_cast<QMenu*>(menuBar()->actions()[1]->menu());
    emit server->aboutToShow();
    server->popup(QPoint(0, 0));
    (void)QTest::qWaitForWindowExposed(server);
    const QImage viewImage = server->grab().toImage();
    server->close();

    // The side column is as wide as the wider popup plus 20. For a 1000x680 window, a 180x250 view
    // menu and a 200x300 tray menu: side = 220, the image is 1220x680, the view menu lands at
    // (1010, 10) and the tray menu at (1010, 270).
    const int side = std::max(trayImage.width(), viewImage.width()) + 20;
    QImage out(window.width() + side,
               std::max(window.height(), trayImage.height() + viewImage.height() + 30),
               QImage::Format_RGB32);
    // Grey shows wherever the window and the popups leave gaps.
    out.fill(QColor(90, 90, 90));
    QPainter p(&out);
    p.drawImage(0, 0, window);
    p.drawImage(window.width() + 10, 10, viewImage);
    p.drawImage(window.width() + 10, viewImage.height() + 20, trayImage);
    return out;
}

} // namespace bv::tktest
