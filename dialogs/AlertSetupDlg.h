#pragma once
// Per security-event kind: whether a sound plays and which, whether the
// alert pop-up shows and how it looks; and the two master switches. Every
// change goes into the selected event of the copy at once.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include "dialogs/DialogKit.h"

class QGroupBox;

namespace bv {

class CSecureManager;
class CSecureEvent;
namespace tk {
class CColorEditEx;
class CColorSwatchCombo;
class CTrueTypeFontCombo;
} // namespace tk

class CAlertSetupDlg : public dlg::SettingsDialog {
    Q_OBJECT
public:
    explicit CAlertSetupDlg(CSecureManager& copy, QWidget* parent = nullptr);

    // Selects the tree node of that event id (0: the first category).
    bool SelectEvent(int id);
    // The look the preview shows now.
    CSecureEvent CurrentLook() const;
    // Shows the alert as it will look, modally, until it closes by itself
    // after its display time; how it ended (CAlertPopupWnd::EResult).
    int Preview();

    QCheckBox* soundsOn;
    QCheckBox* popupsOn;
    QTreeWidget* tree;
    QGroupBox* soundOn;
    QRadioButton* fromFile;
    QLineEdit* soundFile;
    QPushButton* browse;
    QRadioButton* builtIn;
    QComboBox* builtInSound;
    QPushButton* play;
    QGroupBox* popupOn;
    tk::CColorSwatchCombo* textColour;
    tk::CColorSwatchCombo* backColour;
    tk::CTrueTypeFontCombo* font;
    QComboBox* fontSize;
    dlg::SpinNumberEdit* displayTime;
    QPushButton* preview;
    tk::CColorEditEx* text;
    QPushButton* okButton;

private:
    // The constructor's steps: the controls, the tree of events, the slots.
    QGroupBox* CreateSoundBox();
    QGroupBox* CreatePopupBox();
    void LayOut(QGroupBox* soundBox, QGroupBox* popupBox);
    void FillTree();
    void ConnectControls();
    CSecureEvent* Selected() const;
    void LoadSelected();
    void ApplyEnable();
    void ApplyLook();
    // The display time typed, as an integer; false (told, focus set) for
    // any other text.
    bool TakeDisplayTime();
    void OnPlay();
    void OnBrowse();

    CSecureManager& m_copy;
    int m_selected = 0;
    bool m_loading = false;
    // The look shown while nothing or a category is selected.
    DWORD m_text = 0;
    DWORD m_back = 0xFFFFFF;
    std::string m_fontName = "Arial";
    int m_fontSize = 10;
    int m_delayTime = 1;
};

} // namespace bv
