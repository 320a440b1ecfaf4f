#pragma once
// The icon picker of the group and account editors: a file holding one or
// more images (ICO, PNG, SVG) and the number of one image in it.
#include <QIcon>
#include <QString>

#include "dialogs/DialogKit.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace bv::dlg {

class CIconSelectDlg : public SettingsDialog {
    Q_OBJECT
public:
    static constexpr int kIconSize = 32;

    explicit CIconSelectDlg(QWidget* parent = nullptr);

    // Before exec(): the current icon. After Accepted: the chosen one; -1 means
    // no icon (the program's own).
    void SetIcon(const QString& file, int index);
    QString IconFile() const { return m_file; }
    int IconIndex() const { return m_index; }

    // The images of a file, in order; none when it cannot be read.
    static QList<QImage> ReadIcons(const QString& file);
    // Image `index` of `file`; a null icon when the file has no such image.
    static QIcon IconAt(const QString& file, int index);
    // The program's own icon, the face of a record without an icon.
    static QIcon ProgramIcon();
    // From one icon's top left corner to the next one's, across and down;
    // the label line below an icon comes on top of the distance down.
    static constexpr QSize kIconSpacing{40, 32};

    QListWidget* List() const { return m_list; }
    QLineEdit* FileEdit() const { return m_edit; }
    QPushButton* BrowseButton() const { return m_browse; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();
    void Browse();

    QString m_file;
    int m_index = -1;
    QLineEdit* m_edit = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace bv::dlg
