/*
 * Edits the alert settings of the security events held in a CSecureManager passed by reference. A
 * tree of categories and their events sits on the left; a sound group and a popup-look group on
 * the right show the selected event and change it. The constructor builds the widgets, fills the
 * tree, sets the two master switches and loads the selected event before it connects any signal,
 * so none of that initial filling reaches the manager. After that, each control change is written
 * straight into the selected CSecureEvent, except while m_loading is raised by LoadSelected.
 * m_text, m_back, m_fontName, m_fontSize and m_delayTime mirror the popup look for ApplyLook,
 * CurrentLook and Preview.
 */
#include "dialogs/AlertSetupDlg.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>
#include <optional>

#include "dialogs/DialogKit.h"
#include "guibase/AlertPopup.h"
#include "guibase/HelpContexts.h"
#include "guibase/Prompter.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "resources/module/ResourceModule.h"
#include "store/SecureEvents.h"
#include "store/ServerConfig.h"
#include "store/SystemUtil.h"
#include "toolkit/ColorEdit.h"
#include "toolkit/ColorSwatchCombo.h"
#include "toolkit/FontFaceCombo.h"
#include "toolkit/RoundButton.h"
#include "toolkit/SoundFileDialog.h"

namespace bv {

using dlg::Text;
namespace {

constexpr int kTreeImages = 157;
constexpr int kEventImage = 4;
constexpr int kSelectedImageOffset = 5;

// A tree node's image, and the one it shows while selected.
QIcon TreeIcon(const res::CImageList& images, int image) {
    // The selected-state pixmap is added only when both images exist; otherwise the plain icon is
    // returned as it is.
    QIcon icon = images.Icon(image);
    const QPixmap selected = images.Image(image + kSelectedImageOffset);
    if (!icon.isNull() && !selected.isNull())
        icon.addPixmap(selected, QIcon::Selected);
    return icon;
}

// The low byte is red, the next green and the third blue, so 0x00336699 gives red 0x99, green 0x66
// and blue 0x33. ToColorRef packs the colour back the same way with the top byte zero.
QColor FromColorRef(DWORD c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

DWORD ToColorRef(const QColor& c) {
    return DWORD(c.red()) | (DWORD(c.green()) << 8) | (DWORD(c.blue()) << 16);
}

QFont FontFor(const CSecureEvent& look) {
    QFont f(QString::fromStdString(look.FontName));
    // A size below 1, such as an unset 0, is raised to 1 before it is given to QFont.
    f.setPointSize(std::max(1, look.FontSize));
    return f;
}

} // namespace

CAlertSetupDlg::CAlertSetupDlg(CSecureManager& copy, QWidget* parent)
    : SettingsDialog(parent, help::kNone, dlg::LiveServerFlag(SF_EASY_DIALOG_MOVE)), m_copy(copy) {
    setWindowTitle(Text(ids::kAlertSetupTitle));
    soundsOn = new QCheckBox(Text(ids::kPlaySounds), this);
    popupsOn = new QCheckBox(Text(ids::kShowPopups), this);
    tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setMinimumWidth(220);
    QGroupBox* soundBox = CreateSoundBox();
    QGroupBox* popupBox = CreatePopupBox();
    LayOut(soundBox, popupBox);
    FillTree();
    // The master switches are set before ConnectControls runs, so setting them here writes nothing
    // back.
    soundsOn->setChecked(copy.IsSelCustomEvent(SCE_SOUND));
    popupsOn->setChecked(copy.IsSelCustomEvent(SCE_POPUP));
    LoadSelected();
    ConnectControls();
}

QGroupBox* CAlertSetupDlg::CreateSoundBox() {
    // The switches are the titles of the groups they govern.
    auto* soundBox = new QGroupBox(Text(ids::kChooseSound), this);
    soundBox->setCheckable(true);
    // soundOn is the checkable group box itself; its checked state is the event's SEF_SOUND flag.
    soundOn = soundBox;
    fromFile = new QRadioButton(Text(ids::kSoundFilePath), soundBox);
    soundFile = new QLineEdit(soundBox);
    browse = new tk::CRoundRectButton(QStringLiteral("..."), soundBox);
    builtIn = new QRadioButton(Text(ids::kDefaultSound), soundBox);
    builtInSound = new QComboBox(soundBox);
    play = new tk::CRoundRectButton(QStringLiteral("▶"), soundBox);
    browse->setFixedWidth(32);
    play->setFixedWidth(32);
    // Item i shows number i + 1 and carries 158 + i as data. That data is what SndDefValue stores
    // and what findData and OnPlay look up.
    for (int i = 0; i < 3; ++i)
        builtInSound->addItem(Text(ids::kSoundNumber).arg(i + 1), 158 + i);
    auto* soundLayout = new QGridLayout(soundBox);
    soundLayout->addWidget(fromFile, 1, 0);
    soundLayout->addWidget(soundFile, 1, 1);
    soundLayout->addWidget(browse, 1, 2);
    soundLayout->addWidget(builtIn, 2, 0);
    soundLayout->addWidget(builtInSound, 2, 1);
    soundLayout->addWidget(play, 2, 2);
    return soundBox;
}

QGroupBox* CAlertSetupDlg::CreatePopupBox() {
    auto* popupBox = new QGroupBox(Text(ids::kPopupLook), this);
    popupBox->setCheckable(true);
    popupOn = popupBox;
    textColour = new tk::CColorSwatchCombo(popupBox);
    backColour = new tk::CColorSwatchCombo(popupBox);
    font = new tk::CTrueTypeFontCombo(popupBox);
    fontSize = new QComboBox(popupBox);
    // Item index i holds size i + 1; the fontSize handler and LoadSelected rely on that mapping.
    for (int i = 1; i <= 20; ++i)
        fontSize->addItem(QString::number(i));
    // The time is typed as any integer; the arrows keep to 1 to 60.
    displayTime = new dlg::SpinNumberEdit(new dlg::NumberEdit(std::numeric_limits<int>::min(),
                                                              std::numeric_limits<int>::max(), 1,
                                                              dlg::NumberEdit::OutOfRange::Refuse),
                                          1, 60, popupBox);
    preview = new tk::CRoundRectButton(Text(ids::kPreview), popupBox);
    text = new tk::CColorEditEx(tk::CColorEditEx::EStyle::MultiLine, popupBox);
    text->setMinimumHeight(80);
    auto* popupLayout = new QGridLayout(popupBox);
    popupLayout->addWidget(new QLabel(Text(ids::kTextColour), popupBox), 1, 0);
    popupLayout->addWidget(textColour, 1, 1);
    popupLayout->addWidget(new QLabel(Text(ids::kBackgroundColour), popupBox), 1, 2);
    popupLayout->addWidget(backColour, 1, 3);
    popupLayout->addWidget(new QLabel(Text(ids::kFont), popupBox), 2, 0);
    popupLayout->addWidget(font, 2, 1);
    popupLayout->addWidget(new QLabel(Text(ids::kFontSize), popupBox), 2, 2);
    popupLayout->addWidget(fontSize, 2, 3);
    popupLayout->addWidget(new QLabel(Text(ids::kSeconds), popupBox), 3, 0);
    popupLayout->addWidget(displayTime, 3, 1);
    popupLayout->addWidget(preview, 3, 3);
    popupLayout->addWidget(text, 4, 0, 1, 4);
    return popupBox;
}

void CAlertSetupDlg::LayOut(QGroupBox* soundBox, QGroupBox* popupBox) {
    auto* ok = new tk::CRoundRectButton(Text(ids::kOkButton), this);
    okButton = ok;
    auto* cancel = new tk::CRoundRectButton(Text(ids::kCancelButton), this);
    ok->setDefault(true);
    // OK accepts only when the display time reads as an integer; otherwise TakeDisplayTime warns
    // and the dialog stays open.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (TakeDisplayTime())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(Text(ids::kSecurityEvents), this));
    left->addWidget(tree, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(soundBox);
    right->addWidget(popupBox, 1);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left);
    middle->addLayout(right, 1);
    auto* masters = new QHBoxLayout;
    masters->addWidget(soundsOn);
    masters->addWidget(popupsOn);
    masters->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(masters);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    resize(720, 520);
}

void CAlertSetupDlg::FillTree() {
    // A category shows its own image, an event the event image; a selected
    // node the image five places further on.
    const res::CImageList images =
        res::ResourceModule::ImageList(kTreeImages, 16, QColor(0, 0, 255));
    // Blank lines are skipped without using up an index, and names beyond kCategoryCount are
    // dropped. So the text "A\n\nB" gives A category 0 and B category 1.
    QStringList categories = dlg::Text(ids::kCategories).split(QLatin1Char('\n'));
    int index = 0;
    for (QString name : categories) {
        name = name.trimmed();
        if (name.isEmpty() || index >= CSecureManager::kCategoryCount)
            continue;
        auto* node = new QTreeWidgetItem(tree, {name});
        // Category nodes carry 0 and event leaves carry their event ID. Selecting a category
        // therefore leaves Selected() null, and LoadSelected shows the defaults.
        node->setData(0, Qt::UserRole, 0);
        node->setIcon(0, TreeIcon(images, index));
        for (const auto& event : m_copy.List(CSecureManager::Category(index))) {
            auto* leaf = new QTreeWidgetItem(node, {QString::fromStdString(event->EventName)});
            leaf->setData(0, Qt::UserRole, int(event->SecureEventID));
            leaf->setIcon(0, TreeIcon(images, kEventImage));
        }
        ++index;
    }
    tree->expandAll();
}

// Every edit goes into the selected event at once, except while LoadSelected
// fills the controls from it.
void CAlertSetupDlg::ConnectControls() {
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // A null current item, as when the tree is cleared, also maps to 0.
        m_selected = item ? item->data(0, Qt::UserRole).toInt() : 0;
        LoadSelected();
    });
    // The master switches write to the manager directly and are not held back by m_loading.
    connect(soundsOn, &QCheckBox::clicked, this,
            [this](bool on) { m_copy.SetSelCustomEvent(on ? 1 : 0, SCE_SOUND); });
    connect(popupsOn, &QCheckBox::clicked, this,
            [this](bool on) { m_copy.SetSelCustomEvent(on ? 1 : 0, SCE_POPUP); });
    // Every per-event edit goes through this helper, which does nothing while loading or when no
    // event is selected.
    auto edit = [this](auto change) {
        if (m_loading)
            return;
        if (CSecureEvent* event = Selected())
            change(*event);
    };
    connect(soundOn, &QGroupBox::clicked, this, [this, edit](bool on) {
        edit([on](CSecureEvent& e) { e.SetFlag(on ? 1 : 0, SEF_SOUND); });
        // ApplyEnable runs even when no event is selected, so the controls follow the group's
        // check either way.
        ApplyEnable();
    });
    connect(popupOn, &QGroupBox::clicked, this, [this, edit](bool on) {
        edit([on](CSecureEvent& e) { e.SetFlag(on ? 1 : 0, SEF_POPUP); });
        ApplyEnable();
    });
    // toggled also fires when builtIn turns off, so choosing the file radio clears SEF_DEF_SOUND.
    connect(builtIn, &QRadioButton::toggled, this, [edit](bool on) {
        edit([on](CSecureEvent& e) { e.SetFlag(on ? 1 : 0, SEF_DEF_SOUND); });
    });
    connect(builtInSound, &QComboBox::currentIndexChanged, this, [this, edit](int i) {
        // LoadSelected can set index -1, which has no data to store.
        if (i >= 0) {
            int id = builtInSound->itemData(i).toInt();
            edit([id](CSecureEvent& e) { e.SndDefValue = id; });
        }
    });
    connect(soundFile, &QLineEdit::textChanged, this, [edit](const QString& t) {
        edit([&t](CSecureEvent& e) { e.SndFileName = t.toStdString(); });
    });
    connect(displayTime->Edit(), &QLineEdit::textChanged, this, [this, edit](const QString& t) {
        // Any integer is taken, even outside 1 to 60, because the edit's range is the whole int
        // range. Unreadable text leaves both m_delayTime and the event as they were.
        if (const std::optional<int> typed = dlg::TypedInteger(t)) {
            m_delayTime = *typed;
            edit([this](CSecureEvent& e) { e.DelayTime = m_delayTime; });
        }
    });
    connect(displayTime->Edit(), &QLineEdit::editingFinished, this, [this] { TakeDisplayTime(); });
    connect(text, &tk::CColorEditEx::windowTextChanged, this, [this, edit] {
        // Newlines are stored as CR LF, and LoadSelected strips the CRs again when it shows the
        // text; "a\nb" is stored as "a\r\nb".
        std::string value =
            text->WindowText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
        edit([&value](CSecureEvent& e) { e.EventText = value; });
    });
    connect(textColour, &QComboBox::currentIndexChanged, this, [this, edit] {
        // These look handlers return before touching their mirror while loading. A colour that
        // matches no swatch leaves the old selection in place, and reading it back would overwrite
        // the loaded value with the previous event's.
        if (m_loading)
            return;
        m_text = ToColorRef(textColour->SelectedColour());
        edit([this](CSecureEvent& e) { e.TextColor = m_text; });
        ApplyLook();
    });
    connect(backColour, &QComboBox::currentIndexChanged, this, [this, edit] {
        if (m_loading)
            return;
        m_back = ToColorRef(backColour->SelectedColour());
        edit([this](CSecureEvent& e) { e.BGColor = m_back; });
        ApplyLook();
    });
    connect(font, &QFontComboBox::currentFontChanged, this, [this, edit](const QFont& f) {
        if (m_loading)
            return;
        m_fontName = f.family().toStdString();
        edit([this](CSecureEvent& e) { e.FontName = m_fontName; });
        ApplyLook();
    });
    connect(fontSize, &QComboBox::currentIndexChanged, this, [this, edit](int i) {
        if (m_loading || i < 0)
            return;
        // Index 11, for example, is size 12.
        m_fontSize = i + 1;
        edit([this](CSecureEvent& e) { e.FontSize = m_fontSize; });
        ApplyLook();
    });
    connect(play, &QPushButton::clicked, this, &CAlertSetupDlg::OnPlay);
    connect(browse, &QPushButton::clicked, this, &CAlertSetupDlg::OnBrowse);
    connect(preview, &QPushButton::clicked, this, [this] { Preview(); });
}

CSecureEvent* CAlertSetupDlg::Selected() const {
    // A category or no selection gives 0 and therefore nullptr; FindEvent can also come back empty
    // for an ID it does not hold.
    return m_selected > 0 ? m_copy.FindEvent(WORD(m_selected)) : nullptr;
}

bool CAlertSetupDlg::SelectEvent(int id) {
    // Walks every node, categories included. Making a match current fires currentItemChanged,
    // which loads that event, and an ID of 0 would match the first category.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == id) {
            tree->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

void CAlertSetupDlg::LoadSelected() {
    // With no event selected the controls show a default event, with no built-in sound and a
    // one-second display time.
    CSecureEvent shown;
    shown.SndDefValue = 0;
    shown.DelayTime = 1;
    if (const CSecureEvent* event = Selected())
        shown = *event;
    m_loading = true;
    text->SetWindowText(QString::fromStdString(shown.EventText).remove(QLatin1Char('\r')));
    soundOn->setChecked(shown.IsFlag(SEF_SOUND));
    soundFile->setText(QString::fromStdString(shown.SndFileName));
    popupOn->setChecked(shown.IsFlag(SEF_POPUP));
    // A stored time outside 1 to 60, such as 0 or 90, is shown as 1. The event keeps its own value
    // until the time is edited, because the textChanged this causes is held back by m_loading.
    m_delayTime = shown.DelayTime >= 1 && shown.DelayTime <= 60 ? shown.DelayTime : 1;
    displayTime->Edit()->SetValue(m_delayTime);
    m_text = shown.TextColor;
    m_back = shown.BGColor;
    m_fontName = shown.FontName;
    m_fontSize = shown.FontSize;
    // A colour that is none of the swatches leaves the selection as it is.
    textColour->SelectColour(FromColorRef(m_text));
    backColour->SelectColour(FromColorRef(m_back));
    // MatchStartsWith takes the first item with that prefix, and a name that matches nothing
    // leaves the current face. For sizes, 2 finds "2" before "20", while 25 matches nothing and
    // leaves the current size.
    int face = font->findText(QString::fromStdString(m_fontName), Qt::MatchStartsWith);
    if (face >= 0)
        font->setCurrentIndex(face);
    int size = fontSize->findText(QString::number(m_fontSize), Qt::MatchStartsWith);
    if (size >= 0)
        fontSize->setCurrentIndex(size);
    (shown.IsFlag(SEF_DEF_SOUND) ? builtIn : fromFile)->setChecked(true);
    // A SndDefValue of 0 clears the combo's selection, and so does an ID that findData does not
    // find.
    builtInSound->setCurrentIndex(shown.SndDefValue ? builtInSound->findData(shown.SndDefValue)
                                                    : -1);
    // m_loading is cleared before ApplyLook and ApplyEnable, which only restyle and enable
    // controls and never write to the event.
    m_loading = false;
    ApplyLook();
    ApplyEnable();
}

void CAlertSetupDlg::ApplyEnable() {
    // Enabling follows the two group checks, whether or not an event is selected.
    bool sound = soundOn->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{soundFile, browse, play, builtInSound, fromFile, builtIn})
        w->setEnabled(sound);
    bool popup = popupOn->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{preview, displayTime, text, fontSize, font,
                                                      textColour, backColour})
        w->setEnabled(popup);
}

bool CAlertSetupDlg::TakeDisplayTime() {
    // Only readability is checked here; the 1 to 60 range is not enforced.
    if (dlg::TypedInteger(displayTime->Edit()->text()))
        return true;
    // The text is kept for the administrator to mend, as the framework does
    // with a number it cannot read.
    Prompter().Tell(ids::kMsgEnterInteger, EPromptKind::Warning);
    displayTime->Edit()->setFocus();
    displayTime->Edit()->selectAll();
    return false;
}

CSecureEvent CAlertSetupDlg::CurrentLook() const {
    // Built from the mirror members and the live text rather than from the event, so it reflects
    // the controls even when no event is selected.
    CSecureEvent look;
    look.TextColor = m_text;
    look.BGColor = m_back;
    look.FontName = m_fontName;
    look.FontSize = m_fontSize;
    look.DelayTime = m_delayTime;
    look.EventText = text->WindowText().toStdString();
    return look;
}

void CAlertSetupDlg::ApplyLook() {
    CSecureEvent look = CurrentLook();
    text->SetBkColor(FromColorRef(look.BGColor));
    text->SetTextColor(FromColorRef(look.TextColor));
    const QFont face = FontFor(look);
    text->SetLogFont(&face);
}

int CAlertSetupDlg::Preview() {
    // An unreadable time returns Rejected without showing the popup; otherwise the result of the
    // popup's DoModal is returned.
    if (!TakeDisplayTime())
        return QDialog::Rejected;
    const CSecureEvent look = CurrentLook();
    CAlertPopupWnd popup(this);
    popup.m_crText = ColorFromRef(look.TextColor);
    popup.m_crBack = ColorFromRef(look.BGColor);
    popup.m_nFontSize = look.FontSize;
    popup.m_strFontName = QString::fromStdString(look.FontName);
    popup.m_nShowTime = look.DelayTime;
    popup.m_strText = QString::fromStdString(look.EventText);
    return popup.DoModal();
}

void CAlertSetupDlg::OnPlay() {
    // Plays what the controls show, not what the event holds. A built-in choice with no selection,
    // or an empty file path, plays nothing.
    if (builtIn->isChecked()) {
        int id = builtInSound->currentIndex() >= 0 ? builtInSound->currentData().toInt() : 0;
        if (id)
            PlayWaveResource(unsigned(id));
    } else if (!soundFile->text().isEmpty()) {
        PlayWaveFile(soundFile->text().toStdString());
    }
}

void CAlertSetupDlg::OnBrowse() {
    QString folder;
    // The file dialog opens in the folder of the current path, if there is one.
    if (!soundFile->text().isEmpty())
        folder = QFileInfo(soundFile->text()).absolutePath();
    tk::CFileDialogEx dialog(this, folder, Text(ids::kWaveFileFilter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Setting the text fires textChanged, which stores the new path into the selected event.
    soundFile->setText(dialog.selectedFiles().first());
}

} // namespace bv
