#pragma once
// The setup wizard: the port, the connection limit, the speed and the three
// FTP functions of a fresh installation, written into the settings on Finish.
#include <QWizard>

class QCheckBox;

namespace bv {
class CServerConfig;
}

namespace bv::dlg {

class NumberEdit;

// What a first start leaves when nobody chose otherwise; the run script's
// installer step writes the same.
inline constexpr int kFirstPort = 21;
inline constexpr int kFirstIdleMinutes = 15;

class CSetupWizardSheet : public QWizard {
    Q_OBJECT
public:
    enum Page { Intro, Basics, Speed, Functions, Closing };

    // Writes the chosen values into `config` on Finish.
    CSetupWizardSheet(CServerConfig& config, QWidget* parent = nullptr);

    NumberEdit* PortEdit() const { return m_port; }
    NumberEdit* ConnectionsEdit() const { return m_connections; }
    NumberEdit* SpeedEdit() const { return m_speed; }
    QCheckBox* ServerToServerBox() const { return m_fxp; }
    QCheckBox* PassiveBox() const { return m_passive; }
    QCheckBox* AnonymousMailBox() const { return m_anonMail; }

    bool validateCurrentPage() override;

private:
    void Apply();

    CServerConfig& m_config;
    NumberEdit* m_port = nullptr;
    NumberEdit* m_connections = nullptr;
    NumberEdit* m_speed = nullptr;
    QCheckBox* m_fxp = nullptr;
    QCheckBox* m_passive = nullptr;
    QCheckBox* m_anonMail = nullptr;
};

} // namespace bv::dlg
