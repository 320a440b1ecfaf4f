// The setup wizard's corrections and what it leaves in the settings: the same
// server settings as the run script's first start.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <cstdlib>

#include "EditorTestSupport.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "dialogs/DialogKit.h"
#include "dialogs/SetupWizard.h"
#include "store/ServerConfig.h"

namespace bv::dlg {
namespace {

// Runs the wizard over `config` with its proposals, `change` altering pages.
void Finish(CServerConfig& config,
            const std::function<void(CSetupWizardSheet&, int page)>& change = {}) {
    CSetupWizardSheet wizard(config);
    wizard.show();
    while (wizard.currentId() != CSetupWizardSheet::Closing) {
        if (change)
            change(wizard, wizard.currentId());
        wizard.next();
    }
    wizard.accept();
    ASSERT_EQ(wizard.result(), QDialog::Accepted);
}

// Settings as a first start writes them: port 21, passive mode with the
// ports 7400 to 7500, a 15-minute idle time-out, the server log in the
// installed folder.
CServerConfig FirstStart() {
    CServerConfig config;
    config.Log.PathName = InstalledServerLogFolder();
    config.Port = 21;
    config.SetServerFlag(1, SF_PASSIVE | SF_PASV_PORT_RANGE);
    config.PasvPortRange.Start = 7400;
    config.PasvPortRange.End = 7500;
    config.IdleTimeOut = 15;
    return config;
}

std::string Saved(CServerConfig& config, const TempDir& dir) {
    EXPECT_TRUE(config.Save2File(dir.path()));
    return ReadBytes(dir.path() + "/" + CServerConfig::kFileName);
}

TEST(SetupWizardTest, CorrectsWhatIsTyped) {
    struct Case {
        QString port, connections, speed;
        int wantPort, wantConnections, wantSpeed;
    };
    const std::vector<Case> cases = {
        {"80", "30000", "300000", 80, 20000, 300000},
        {"70000", "-5", "300001", 21, 0, 0},
        {"20", "12abc", "-1", 21, 12, 0},
        {"2121x", "", "50", 2121, 0, 50},
    };
    for (const Case& c : cases) {
        CServerConfig config;
        Finish(config, [&](CSetupWizardSheet& wizard, int page) {
            if (page == CSetupWizardSheet::Basics) {
                wizard.PortEdit()->setText(c.port);
                wizard.ConnectionsEdit()->setText(c.connections);
            } else if (page == CSetupWizardSheet::Speed) {
                wizard.SpeedEdit()->setText(c.speed);
            }
        });
        EXPECT_EQ(config.Port, c.wantPort) << c.port.toStdString();
        EXPECT_EQ(config.MaxConnectUser, c.wantConnections) << c.connections.toStdString();
        EXPECT_EQ(config.SendSpeed, c.wantSpeed) << c.speed.toStdString();
    }
}

TEST(SetupWizardTest, ProposesFirstStartValuesNotTheCurrentOnes) {
    CServerConfig config;
    config.Port = 2121;
    config.MaxConnectUser = 40;
    config.SendSpeed = 100;
    config.SetServerFlag(1, SF_FXP | SF_CHECK_ANON_EMAIL);
    config.SetServerFlag(0, SF_PASSIVE);
    CSetupWizardSheet wizard(config);
    wizard.show();
    wizard.next();
    EXPECT_EQ(wizard.PortEdit()->text(), "21");
    EXPECT_EQ(wizard.ConnectionsEdit()->text(), "");
    EXPECT_FALSE(wizard.ServerToServerBox()->isChecked());
    EXPECT_TRUE(wizard.PassiveBox()->isChecked());
    EXPECT_FALSE(wizard.AnonymousMailBox()->isChecked());
}

TEST(SetupWizardTest, ClearBoxesSwitchTheFunctionsOff) {
    CServerConfig config;
    config.SetServerFlag(1, SF_FXP | SF_PASSIVE | SF_CHECK_ANON_EMAIL);
    Finish(config, [](CSetupWizardSheet& wizard, int page) {
        if (page == CSetupWizardSheet::Functions)
            wizard.PassiveBox()->setChecked(false);
    });
    EXPECT_EQ(config.IsServerFlag(SF_FXP), 0);
    EXPECT_EQ(config.IsServerFlag(SF_PASSIVE), 0);
    EXPECT_EQ(config.IsServerFlag(SF_CHECK_ANON_EMAIL), 0);
}

TEST(SetupWizardTest, KeepsARangeAndTimeOutSetBefore) {
    CServerConfig config;
    config.PasvPortRange.Start = 50000;
    config.PasvPortRange.End = 50100;
    config.IdleTimeOut = 5;
    config.Log.PathName = "/srv/ftp-logs";
    Finish(config);
    EXPECT_EQ(config.Log.PathName, "/srv/ftp-logs");
    EXPECT_EQ(config.PasvPortRange.Start, 50000);
    EXPECT_EQ(config.PasvPortRange.End, 50100);
    EXPECT_EQ(config.IdleTimeOut, 5);
    EXPECT_EQ(config.IsServerFlag(SF_PASV_PORT_RANGE), 1);
}

TEST(SetupWizardTest, LeavesTheSameSettingsAsAFirstStart) {
    CServerConfig wizardMade;
    {
        CSetupWizardSheet wizard(wizardMade);
        wizard.show();
        const char* names[] = {"setup-wizard-1", "setup-wizard-2", "setup-wizard-3",
                               "setup-wizard-4", "setup-wizard-5"};
        for (const char* name : names) {
            edtest::SaveArtifact(&wizard, name);
            if (wizard.currentId() != CSetupWizardSheet::Closing)
                wizard.next();
        }
        wizard.accept();
    }
    ASSERT_FALSE(InstalledServerLogFolder().empty());
    TempDir wizardDir, firstDir;
    CServerConfig first = FirstStart();
    EXPECT_EQ(Saved(wizardMade, wizardDir), Saved(first, firstDir));

#ifdef BV_FIRST_SETTINGS
    // The run script's own installer step, when it is built.
    TempDir scriptDir;
    const std::string command = std::string(BV_FIRST_SETTINGS) + " '" + scriptDir.path() +
                                "' --port 21 --passive 7400-7500 --idle 15 --log '" +
                                InstalledServerLogFolder() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CServerConfig scriptMade;
    ASSERT_TRUE(scriptMade.Load2File(scriptDir.path()));
    TempDir rereadDir;
    EXPECT_EQ(Saved(scriptMade, rereadDir), Saved(wizardMade, wizardDir));
#endif
}

} // namespace
} // namespace bv::dlg
