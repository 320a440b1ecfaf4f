#pragma once
// The folder picker: the desktop's folder dialog (directories only) opened at
// an initial folder, titled "Current Selection", whose status line shows the
// folder under the cursor (shortened to 35 characters and "..."). The
// settings dialogs use it for their folder buttons.
#include <QString>
#include <QWidget>
#include <functional>

namespace bv::tk {

class CFolderPicker {
public:
    static constexpr int kAccepted = 1;  // IDOK
    static constexpr int kCancelled = 2; // IDCANCEL
    static constexpr int kStatusChars = 35;

    // Always added to the caller's flags: folders of the file system only,
    // not below the domain, a status line (7), and the new dialog look (0x40).
    static constexpr unsigned kAlwaysFlags = 0x47;

    explicit CFolderPicker(const QString& initial = {}, QWidget* owner = nullptr);
    CFolderPicker(const QString& initial, unsigned flags, QWidget* owner);
    unsigned Flags() const { return m_flags; }
    void SetInitialFolder(const QString& folder) { m_initial = folder; }
    // kAccepted with the chosen folder stored, or kCancelled.
    int DoModal();
    // The chosen folder; the initial one when the user cancelled.
    QString GetFolderPath() const { return m_chosen.isEmpty() ? m_initial : m_chosen; }

    // The status line text for a folder.
    static QString StatusText(const QString& path);

private:
    QString m_initial, m_chosen;
    QWidget* m_owner;
    unsigned m_flags = kAlwaysFlags;
};

} // namespace bv::tk
