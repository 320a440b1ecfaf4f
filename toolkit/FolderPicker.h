#pragma once
// The folder picker: the desktop's folder dialog (directories only) opened at
// an initial folder. Its top line reads "Current Selection" and, once the
// dialog runs, "Current Selection" over the folder under the cursor
// (shortened to 35 characters and "..."). The settings dialogs use it for
// their folder buttons.
#include <QString>
#include <QWidget>
#include <functional>

class QFileDialog;
class QLabel;

namespace bv::tk {

class CFolderPicker {
public:
    static constexpr int kAccepted = 1;  // IDOK
    static constexpr int kCancelled = 2; // IDCANCEL
    // The status shows this many bytes of a longer path (UTF-8), then "...".
    static constexpr int kStatusBytes = 35;

    // Always added to the caller's flags: folders of the file system only,
    // not below the domain, a status line (7), and the new dialog look (0x40).
    static constexpr unsigned kAlwaysFlags = 0x47;

    explicit CFolderPicker(const QString& initial = {}, QWidget* owner = nullptr);
    CFolderPicker(const QString& initial, unsigned flags, QWidget* owner);
    virtual ~CFolderPicker() = default;
    unsigned Flags() const { return m_flags; }
    void SetInitialFolder(const QString& folder) { m_initial = folder; }
    // kAccepted with the chosen folder stored, or kCancelled.
    virtual int DoModal();
    // The chosen folder; the initial one when the user cancelled.
    QString GetFolderPath() const { return m_chosen; }

    // The status line text for a folder.
    static QString StatusText(const QString& path);

protected:
    // The running dialog opened: it selects the initial folder and the status
    // shows it.
    virtual void OnInitialized();
    // The user moved to `path`: it is the chosen folder and the status shows it.
    virtual void OnSelChanged(const QString& path);
    // The running dialog (null while none runs).
    QFileDialog* Browser() const { return m_browser; }

private:
    void SetStatusText(const QString& path);
    QString m_initial, m_chosen;
    QWidget* m_owner;
    unsigned m_flags = kAlwaysFlags;
    QFileDialog* m_browser = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace bv::tk
