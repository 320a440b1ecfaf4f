#pragma once
// The setup wizard: the port, the connection limit, the speed and the three
// FTP functions, shown as the settings hold them and written back on Finish.
#include "dialogs/WizardSheet.h"

class QCheckBox;

namespace bv {
class CServerConfig;
}

namespace bv::dlg {

class NumberEdit;
class SpinNumberEdit;

class CSetupWizStep0Page : public CWizardTextPage {
    Q_OBJECT
public:
    CSetupWizStep0Page();
};

// The FTP port and the connection limit.
class CSetupWizStep1Page : public CWizardPage {
    Q_OBJECT
public:
    CSetupWizStep1Page(int port, int maxConnections);

    int Port() const { return m_port; }
    int MaxConnections() const { return m_maxConnections; }
    NumberEdit* PortEdit() const;
    NumberEdit* ConnectionsEdit() const;
    SpinNumberEdit* PortSpin() const { return m_portSpin; }
    SpinNumberEdit* ConnectionsSpin() const { return m_connectionsSpin; }

    void OnSetActive() override;
    bool OnWizardNext() override;
    void OnKillActive() override { OnWizardNext(); }

private:
    int m_port;
    int m_maxConnections;
    SpinNumberEdit* m_portSpin;
    SpinNumberEdit* m_connectionsSpin;
};

// The speed every session shares.
class CSetupWizStep2Page : public CWizardPage {
    Q_OBJECT
public:
    explicit CSetupWizStep2Page(int speed);

    int Speed() const { return m_speed; }
    NumberEdit* SpeedEdit() const { return m_speedEdit; }

    void OnSetActive() override;
    bool OnWizardNext() override;
    void OnKillActive() override { OnWizardNext(); }

private:
    int m_speed;
    NumberEdit* m_speedEdit;
};

// Server-to-server transfer, passive mode and the anonymous e-mail check.
class CSetupWizStep3Page : public CWizardPage {
    Q_OBJECT
public:
    CSetupWizStep3Page(bool serverToServer, bool passive, bool anonymousMail);

    bool ServerToServer() const { return m_fxp; }
    bool Passive() const { return m_passive; }
    bool AnonymousMail() const { return m_anonMail; }
    QCheckBox* ServerToServerBox() const { return m_fxpBox; }
    QCheckBox* PassiveBox() const { return m_passiveBox; }
    QCheckBox* AnonymousMailBox() const { return m_anonMailBox; }

    void OnSetActive() override;
    bool OnWizardNext() override;
    void OnKillActive() override { OnWizardNext(); }

private:
    bool m_fxp;
    bool m_passive;
    bool m_anonMail;
    QCheckBox* m_fxpBox;
    QCheckBox* m_passiveBox;
    QCheckBox* m_anonMailBox;
};

class CSetupWizStep4Page : public CWizardTextPage {
    Q_OBJECT
public:
    CSetupWizStep4Page();
};

class CSetupWizardSheet : public CWizardSheet {
    Q_OBJECT
public:
    enum Page { Intro, Basics, Speed, Functions, Closing };

    // The pages start from `config`'s values; Finish writes the pages'
    // values back into it and changes nothing else.
    CSetupWizardSheet(CServerConfig& config, QWidget* parent = nullptr);

    CSetupWizStep1Page* BasicsPage() const { return m_step1; }
    NumberEdit* PortEdit() const { return m_step1->PortEdit(); }
    NumberEdit* ConnectionsEdit() const { return m_step1->ConnectionsEdit(); }
    NumberEdit* SpeedEdit() const { return m_step2->SpeedEdit(); }
    QCheckBox* ServerToServerBox() const { return m_step3->ServerToServerBox(); }
    QCheckBox* PassiveBox() const { return m_step3->PassiveBox(); }
    QCheckBox* AnonymousMailBox() const { return m_step3->AnonymousMailBox(); }

protected:
    bool OnWizardFinish() override;

private:
    CServerConfig& m_config;
    CSetupWizStep1Page* m_step1;
    CSetupWizStep2Page* m_step2;
    CSetupWizStep3Page* m_step3;
};

} // namespace bv::dlg
