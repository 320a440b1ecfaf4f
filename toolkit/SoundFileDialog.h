#pragma once
// The sound file dialog: a file-open dialog with an extra "소리 들어보기"
// button that plays the chosen file when it is a wave file (.wav or .wave,
// any case) and does nothing otherwise. The alert settings dialog uses it.
#include <QFileDialog>
#include <QPushButton>
#include <functional>

namespace bv::tk {

class CFileDialogEx : public QFileDialog {
    Q_OBJECT
public:
    explicit CFileDialogEx(QWidget* parent = nullptr, const QString& folder = {},
                           const QString& filter = {});

    // The file the dialog points at now.
    void SetCurrentPath(const QString& path) { m_current = path; }
    QPushButton* PlayButton() const { return m_play; }
    // Plays the current file when it is a wave file; false otherwise.
    bool PlayCurrent();

    static bool IsWaveFile(const QString& path);
    // How sounds are played (default: not at all, reporting false).
    static void SetPlayer(std::function<bool(const QString& path)> player);

private:
    QString m_current;
    QPushButton* m_play;
};

} // namespace bv::tk
