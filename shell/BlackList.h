#pragma once
// The temporary black list window: one row per entry of the engine's list,
// with commands to add, change and delete entries and to turn one into a
// permanent deny rule of its account; and the entry dialog.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <string>

#include "shell/DocTemplates.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QTimer;
class QToolBar;

namespace bv {

namespace tk {
class CFullRowListCtrl;
} // namespace tk

// Checks an address typed as four dotted parts of one to three digits;
// FALSE for anything else.
bool CheckBlackListAddress(const QString& text, QString* normalised);

class CBlackListItemDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBlackListItemDlg(QWidget* parent = nullptr);
    // Preset before exec(); read back after OK.
    QString Address;
    QString UserID;
    QComboBox* AccountCombo() const { return m_combo; }
    QLineEdit* AddressEdit() const { return m_address; }
    // Fills the controls from the presets (exec() does it too).
    void Prepare();

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Tick();
    QComboBox* m_combo = nullptr;
    QLabel* m_time = nullptr;
    QLineEdit* m_address = nullptr;
    QTimer* m_timer = nullptr;
    bool m_prepared = false;
};

class CBlackListVeiw : public CMonitorView {
    Q_OBJECT
public:
    enum Command { kAdd = 32816, kEdit = 32817, kDelete = 32818, kPermanent = 32830 };

    CBlackListVeiw(CBVSDoc& doc, CBVSMainFrame& frame);
    ~CBlackListVeiw() override;

    tk::CFullRowListCtrl* List() const { return m_list; }
    // Reloads every row from the engine's list.
    void Reload();
    void RunCommand(int id);
    bool IsCommandEnabled(int id) const;
    // The entry commands of the main window's menu while this window is active.
    bool OnUpdateCommand(tk::CommandState& state) const override;
    void OnCommand(int id) override;
    // The right-click menu (menu 140); nullptr when the resources lack it.
    QMenu* MakeContextMenu();
    // The commands' work once the dialog has answered.
    void AddEntry(const std::string& userId, const std::string& ip);
    bool ChangeEntry(int row, const std::string& userId, const std::string& ip);
    bool DeleteEntry(int row);
    // TRUE when the account got the deny rule and the entry left the list.
    bool MakePermanent(int row);
    // Runs the entry dialog; tests replace it.
    std::function<bool(CBlackListItemDlg&)> RunDialog;
    // The frame's toolbar: its buttons run the commands and follow the
    // current row.
    void AttachToolBar(QToolBar* bar);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void EnableToolBar();
    // Takes an entry's row away and leaves no row current.
    void RemoveRow(int row);

    CBVSMainFrame& m_frame;
    tk::CFullRowListCtrl* m_list = nullptr;
    QPointer<QToolBar> m_toolBar;
};

// The black list's MDI frame: the flat toolbar in its band above the view.
class CBlackListChildFrame : public CBVSChildFrame {
    Q_OBJECT
public:
    CBlackListChildFrame(CBVSMainFrame& main, std::unique_ptr<CBVSDoc> doc);
    void SetView(CBlackListVeiw* view);
    QToolBar* ToolBar() const { return m_toolBar; }

private:
    QMainWindow* m_rebar = nullptr;
    QToolBar* m_toolBar = nullptr;
};

// The black list window while it is open, as plug-ins see it.
extern QPointer<CBlackListVeiw> g_pBlackListView;

} // namespace bv
