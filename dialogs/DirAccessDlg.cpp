#include "DirAccessDlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cstdlib>

#include "FolderPicker.h"
#include "Prompter.h"
#include "RoundButton.h"
#include "ServerConfig.h"
#include "Snapshot.h"
#include "StringTable.h"

namespace bv::dlg {

namespace {

constexpr unsigned kMsgNoFolder = 57359;
constexpr unsigned kAskWriteAndLink = 1303;

const char* const kFileNote =
    "\n  W 속성만 있을때는 upload 전용 폴더가 됩니다,\n  또한 U속성이 없으면 기존 파일에 "
    "덮어쓰기가 "
    "불가능 합니다.\n\n  A 속성이 없으면 사용자가 이어올리기 기능을 사용할수 없습니다.";
const char* const kFolderNote =
    "\n  L 속성이 없으면 사용자는 폴더내의 파일 목록을 볼 수 없습니다.\n\n  M 속성이 없으면 "
    "폴더안에 새로운 폴더를 만들수 없도록 합니다.\n\n  X 속성이 없으면 폴더 안으로 이동 할 수  "
    "없습니다.";

bool ServerFlag(DWORD bit) {
    auto settings = CurrentSettings();
    return settings && settings->Server.IsServerFlag(bit) == 1;
}

// The number at the start of the text, as atol reads it.
long LeadingLong(const QString& text) {
    const std::string s = text.toStdString();
    return std::strtol(s.c_str(), nullptr, 10);
}

QString Text(unsigned id) {
    return QString::fromStdString(res::LoadString(id));
}

} // namespace

const std::vector<RightBox>& CDirAccessDlg::Boxes(Form form) {
    static const std::vector<RightBox> group = {
        {1084, "하위 폴더를 아래의 속성대로 적용 시키기(&I)", DIR_INHERIT, false, false},
        {1094, "읽기(&R)", DIR_READ, false, false},
        {1035, "쓰기(&W)", DIR_WRITE, false, false},
        {1036, "추가(&A)", DIR_APPEND, false, false},
        {1037, "삭제(&U)", DIR_DELETE, false, false},
        {1038, "링크(&K)", DIR_LINK, false, false},
        {1080, "파일목록보기(&L)", DIR_LIST, false, true},
        {1081, "만들기(&M)", DIR_MKDIR, false, true},
        {1082, "삭제(&D)", DIR_RMDIR, false, true},
        {1083, "실행(&X)", DIR_CHDIR, false, true},
    };
    static const std::vector<RightBox> user = {
        {1100, "하위 폴더 동일 속성 적용(&1)", DIR_INHERIT, false, false},
        {1101, "읽기(&2)", DIR_READ, false, false},
        {1102, "쓰기(&3)", DIR_WRITE, false, false},
        {1103, "추가(&4)", DIR_APPEND, false, false},
        {1104, "삭제(&5)", DIR_DELETE, false, false},
        {1109, "링크(&6)", DIR_LINK, false, false},
        {1105, "파일 목록보기(&7)", DIR_LIST, false, true},
        {1106, "만들기(&8)", DIR_MKDIR, false, true},
        {1107, "삭제(&9)", DIR_RMDIR, false, true},
        {1108, "실행(&0)", DIR_CHDIR, false, true},
        {1085, "하위 폴더 동일 속성 적용(&H)", DIR_INHERIT, true, false},
        {1095, "읽기(&R)", DIR_READ, true, false},
        {1038, "쓰기(&W)", DIR_WRITE, true, false},
        {1039, "추가(&A)", DIR_APPEND, true, false},
        {1040, "삭제(&U)", DIR_DELETE, true, false},
        {1096, "링크(&K)", DIR_LINK, true, false},
        {1083, "파일 목록보기(&L)", DIR_LIST, true, true},
        {1086, "만들기(&M)", DIR_MKDIR, true, true},
        {1087, "삭제(&D)", DIR_RMDIR, true, true},
        {1088, "실행(&X)", DIR_CHDIR, true, true},
    };
    return form == Form::Group ? group : user;
}

CDirAccessDlg::CDirAccessDlg(Form form, QWidget* parent) : QDialog(parent), m_form(form) {
    m_rule.State = form == Form::Group ? CGroupDirItem::kDefaultState : CUserDirItem::kDefaultState;
    setWindowTitle(QString::fromUtf8("폴더 접근권한 설정"));

    auto* top = new QGridLayout;
    m_path = new QLineEdit;
    auto* browse = new tk::RoundButton(QStringLiteral("..."));
    browse->setFixedWidth(32);
    connect(browse, &QPushButton::clicked, this, &CDirAccessDlg::BrowseFolder);
    top->addWidget(new QLabel(QString::fromUtf8("경로")), 0, 0);
    top->addWidget(m_path, 0, 1, 1, 3);
    top->addWidget(browse, 0, 4);
    m_off = new QCheckBox(QString::fromUtf8("잠시 사용 안함(&P)"));
    top->addWidget(m_off, 1, 1, 1, 3);
    m_quota = new QLineEdit;
    m_quota->setMaximumWidth(90);
    m_quota->installEventFilter(this);
    top->addWidget(new QLabel(QString::fromUtf8("사용량 할당")), 2, 0);
    top->addWidget(m_quota, 2, 1);
    top->addWidget(new QLabel(QString::fromUtf8("MByte [0:무제한]")), 2, 2);
    top->setColumnStretch(3, 1);

    // The rights part, shown by ">>>".
    m_rights = new QWidget;
    auto* rightsLayout = new QVBoxLayout(m_rights);
    rightsLayout->setContentsMargins(0, 0, 0, 0);
    auto makeColumn = [&](bool member) {
        auto* column = new QVBoxLayout;
        QGroupBox* files = new QGroupBox(QString::fromUtf8(" 파일 속성 "));
        QGroupBox* folders = new QGroupBox(QString::fromUtf8(" 폴더 속성 "));
        auto* fileGrid = new QGridLayout(files);
        auto* folderGrid = new QGridLayout(folders);
        int fileCount = 0, folderCount = 0;
        for (const RightBox& box : Boxes(form)) {
            if (box.Member != member)
                continue;
            auto* check = new QCheckBox(QString::fromUtf8(box.Text));
            check->setObjectName(QString::number(box.Id));
            m_boxes.emplace_back(box, check);
            if (box.Bit == DIR_INHERIT) {
                column->addWidget(check);
            } else if (box.FolderPart) {
                folderGrid->addWidget(check, folderCount / 2, folderCount % 2);
                ++folderCount;
            } else {
                fileGrid->addWidget(check, fileCount / 2, fileCount % 2);
                ++fileCount;
            }
        }
        if (form == Form::Group) {
            auto* fileNote = new QLabel(QString::fromUtf8(kFileNote));
            auto* folderNote = new QLabel(QString::fromUtf8(kFolderNote));
            fileGrid->addWidget(fileNote, 0, 2, 3, 1);
            folderGrid->addWidget(folderNote, 0, 2, 2, 1);
            fileGrid->setColumnStretch(2, 1);
            folderGrid->setColumnStretch(2, 1);
        }
        column->addWidget(files);
        column->addWidget(folders);
        return column;
    };
    if (form == Form::Group) {
        rightsLayout->addLayout(makeColumn(false));
    } else {
        auto* columns = new QHBoxLayout;
        auto* own = new QGroupBox(QString::fromUtf8(" 계정 사용자 "));
        own->setLayout(makeColumn(false));
        auto* members = new QGroupBox(QString::fromUtf8(" 그룹 사용자 "));
        members->setLayout(makeColumn(true));
        columns->addWidget(own);
        columns->addWidget(members);
        rightsLayout->addLayout(columns);
        m_chmod = new QCheckBox(
            QString::fromUtf8("접속자가 현재 폴더속성 변경가능(SITE CHMOD 사용가능)"));
        m_chmod->setObjectName(QStringLiteral("1034"));
        rightsLayout->addWidget(m_chmod);
    }

    auto* buttons = new QHBoxLayout;
    m_expand = new tk::RoundButton(QStringLiteral(">>>"));
    auto* ok = new tk::RoundButton(QString::fromUtf8("확 인"));
    auto* cancel = new tk::RoundButton(QString::fromUtf8("취 소"));
    ok->setDefault(true);
    connect(m_expand, &QPushButton::clicked, this, &CDirAccessDlg::ToggleExpanded);
    connect(ok, &QPushButton::clicked, this, &CDirAccessDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDirAccessDlg::reject);
    buttons->addWidget(m_expand);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(m_rights);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_expandAll = ServerFlag(SF_EXPAND_DIALOGS);
    m_easyMove = ServerFlag(SF_EASY_DIALOG_MOVE);
    Load();
}

void CDirAccessDlg::SetRule(const CDirItem& rule) {
    m_rule = rule;
    Load();
}

QCheckBox* CDirAccessDlg::Box(int id) const {
    if (m_chmod && id == 1034)
        return m_chmod;
    if (id == 1018)
        return m_off;
    for (const auto& [box, check] : m_boxes)
        if (box.Id == id)
            return check;
    return nullptr;
}

void CDirAccessDlg::Load() {
    m_quotaValue = m_rule.Quota > 0 ? m_rule.Quota : 0;
    m_quota->setText(m_rule.Quota > 0 ? QString::number(m_rule.Quota) : QString());
    m_path->setText(QString::fromStdString(m_rule.Path));
    m_path->setToolTip(m_path->text());
    m_off->setChecked(m_rule.IsDisabled() == 1);
    if (m_chmod)
        m_chmod->setChecked(m_rule.IsChmodAllowed() == 1);
    for (const auto& [box, check] : m_boxes)
        check->setChecked(m_rule.TestBits(box.Member ? box.Bit << DIR_GROUP_SHIFT : box.Bit));
}

void CDirAccessDlg::showEvent(QShowEvent* e) {
    if (!m_initialised) {
        m_initialised = true;
        if (m_expandAll) {
            m_expand->hide();
            m_expanded = true;
        } else {
            m_expanded = m_openExpanded;
        }
        ApplyExpanded();
    }
    QDialog::showEvent(e);
}

void CDirAccessDlg::ToggleExpanded() {
    m_expanded = !m_expanded;
    ApplyExpanded();
}

void CDirAccessDlg::ApplyExpanded() {
    // The dialog keeps its top-left corner while it grows or shrinks.
    const QPoint at = pos();
    m_expand->setText(m_expanded ? QStringLiteral("<<<") : QStringLiteral(">>>"));
    m_rights->setVisible(m_expanded);
    adjustSize();
    if (isVisible())
        move(at);
}

bool CDirAccessDlg::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_quota && e->type() == QEvent::FocusOut)
        TakeQuota();
    return QDialog::eventFilter(watched, e);
}

void CDirAccessDlg::TakeQuota() {
    long value = LeadingLong(m_quota->text().trimmed());
    if (value < 0) {
        value = 0;
        m_quota->setText(QStringLiteral("0"));
    }
    m_quotaValue = value > 0x7fffffffL ? 0x7fffffff : static_cast<int>(value);
    m_rule.Quota = m_quotaValue;
}

void CDirAccessDlg::BrowseFolder() {
    tk::FolderPicker picker(m_home.isEmpty() ? m_path->text() : m_home, this);
    if (picker.DoModal() == tk::FolderPicker::kAccepted) {
        m_path->setText(picker.GetFolderPath());
        m_path->setToolTip(m_path->text());
    }
}

void CDirAccessDlg::accept() {
    TakeQuota();
    const QString path = m_path->text().trimmed();
    m_path->setText(path);
    if (path.isEmpty()) {
        Prompter().Tell(kMsgNoFolder, EPromptKind::Warning);
        return;
    }
    m_rule.Quota = m_quotaValue;
    m_rule.Path = path.toStdString();
    if (m_chmod)
        m_rule.SetChmodAllowed(m_chmod->isChecked() ? 1 : 0);
    bool ownWriteLink = false, memberWriteLink = false;
    for (const auto& [box, check] : m_boxes)
        m_rule.SetBits(check->isChecked() ? 1 : 0,
                       box.Member ? box.Bit << DIR_GROUP_SHIFT : box.Bit);
    m_rule.SetDisabled(m_off->isChecked() ? 1 : 0);
    auto both = [&](DWORD shift) {
        return m_rule.TestBits(DIR_WRITE << shift) && m_rule.TestBits(DIR_LINK << shift);
    };
    ownWriteLink = both(0);
    memberWriteLink = m_form == Form::User && both(DIR_GROUP_SHIFT);
    if (ownWriteLink || memberWriteLink) {
        if (Prompter().Ask(Text(kAskWriteAndLink), EPromptButtons::YesNo, EPromptKind::Error) !=
            EPromptAnswer::Yes)
            return;
    }
    QDialog::accept();
}

void CDirAccessDlg::mousePressEvent(QMouseEvent* e) {
    if (m_easyMove && e->button() == Qt::LeftButton)
        m_dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(e);
}

void CDirAccessDlg::mouseMoveEvent(QMouseEvent* e) {
    if (m_easyMove && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(e);
}

} // namespace bv::dlg
