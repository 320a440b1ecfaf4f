// The setup wizard's corrections and what it leaves in the settings: the
// values its pages show, and nothing else changed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <cstdlib>

#include "EditorTestSupport.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "dialogs/DialogKit.h"
#include "dialogs/SetupWizard.h"
#include "store/ServerConfig.h"

namespace bv::dlg {
namespace {

// Runs the wizard over `config` to Finish, `change` altering pages.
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

TEST(SetupWizardTest, PagesShowTheCurrentSettings) {
    struct Case {
        int port, connections, speed;
        DWORD flags;
        QString portText, connectionsText, speedText;
    };
    const std::vector<Case> cases = {
        {2121, 40, 100, SF_FXP | SF_CHECK_ANON_EMAIL, "2121", "40", "100"},
        // No connection limit sets the arrows, and so the edit, to 0; an
        // unset speed leaves its edit empty.
        {21, 0, 0, SF_PASSIVE, "21", "0", ""},
        // Out of range: shown as the server settings dialog shows them, and
        // corrected on Next.
        {0, -5, 400000, 0, "0", "0", ""},
    };
    for (const Case& c : cases) {
        CServerConfig config;
        config.Port = c.port;
        config.MaxConnectUser = c.connections;
        config.SendSpeed = c.speed;
        config.SetServerFlag(0, SF_FXP | SF_PASSIVE | SF_CHECK_ANON_EMAIL);
        config.SetServerFlag(1, c.flags);
        CSetupWizardSheet wizard(config);
        wizard.show();
        wizard.next();
        EXPECT_EQ(wizard.PortEdit()->text(), c.portText);
        EXPECT_EQ(wizard.ConnectionsEdit()->text(), c.connectionsText);
        wizard.next();
        EXPECT_EQ(wizard.SpeedEdit()->text(), c.speedText);
        wizard.next();
        EXPECT_EQ(wizard.ServerToServerBox()->isChecked(), (c.flags & SF_FXP) != 0);
        EXPECT_EQ(wizard.PassiveBox()->isChecked(), (c.flags & SF_PASSIVE) != 0);
        EXPECT_EQ(wizard.AnonymousMailBox()->isChecked(), (c.flags & SF_CHECK_ANON_EMAIL) != 0);
    }
}

TEST(SetupWizardTest, ClearBoxesSwitchTheFunctionsOff) {
    CServerConfig config;
    config.SetServerFlag(1, SF_FXP | SF_PASSIVE | SF_CHECK_ANON_EMAIL);
    Finish(config, [](CSetupWizardSheet& wizard, int page) {
        if (page != CSetupWizardSheet::Functions)
            return;
        for (QCheckBox* box :
             {wizard.ServerToServerBox(), wizard.PassiveBox(), wizard.AnonymousMailBox()}) {
            EXPECT_TRUE(box->isChecked());
            box->setChecked(false);
        }
    });
    EXPECT_EQ(config.IsServerFlag(SF_FXP), 0);
    EXPECT_EQ(config.IsServerFlag(SF_PASSIVE), 0);
    EXPECT_EQ(config.IsServerFlag(SF_CHECK_ANON_EMAIL), 0);
}

// What was typed on a page is shown again when Back returns to it, and is
// what Finish stores.
// The speed page: its hint above the edit, four lines of advice below it.
TEST(SetupWizardTest, SpeedPageAdvisesInFourLines) {
    CServerConfig config;
    CSetupWizardSheet wizard(config);
    wizard.show();
    wizard.next();
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CSetupWizardSheet::Speed);
    QWidget* page = wizard.currentPage();
    const int editBottom = wizard.SpeedEdit()->mapTo(page, QPoint(0, 0)).y();
    int below = 0;
    for (const QLabel* label : page->findChildren<QLabel*>())
        if (label->wordWrap() && label->mapTo(page, QPoint(0, 0)).y() > editBottom)
            ++below;
    EXPECT_EQ(below, 4);
    edtest::SaveArtifact(&wizard, "setup-wizard-speed-advice");
}

TEST(SetupWizardTest, BackKeepsWhatWasTyped) {
    CServerConfig config;
    config.Port = 2121;
    CSetupWizardSheet wizard(config);
    wizard.show();
    wizard.next();
    wizard.PortEdit()->setText("8021");
    wizard.next();
    wizard.SpeedEdit()->setText("700");
    wizard.next();
    wizard.ServerToServerBox()->setChecked(true);
    wizard.back();
    wizard.back();
    EXPECT_EQ(wizard.PortEdit()->text(), "8021");
    wizard.next();
    EXPECT_EQ(wizard.SpeedEdit()->text(), "700");
    wizard.next();
    EXPECT_TRUE(wizard.ServerToServerBox()->isChecked());
    wizard.next();
    wizard.accept();
    EXPECT_EQ(config.Port, 8021);
    EXPECT_EQ(config.SendSpeed, 700);
    EXPECT_EQ(config.IsServerFlag(SF_FXP), 1);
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

// Finished without a change, the wizard leaves the settings as they were,
// down to the bytes of the file: those of a first start, and those of a
// server on another port with passive mode on, no passive range, no idle
// time-out and no log folder, which the wizard does not show.
TEST(SetupWizardTest, FinishWithoutChangesLeavesTheSettingsAsTheyWere) {
    std::vector<std::pair<const char*, CServerConfig>> cases;
    cases.emplace_back("first start", FirstStart());
    CServerConfig other;
    other.Port = 2121;
    other.MaxConnectUser = 300;
    other.SendSpeed = 2048;
    other.IdleTimeOut = 0;
    other.Log.PathName.clear();
    other.SetServerFlag(1, SF_PASSIVE | SF_FXP);
    other.SetServerFlag(0, SF_PASV_PORT_RANGE);
    cases.emplace_back("2121 with passive mode", other);
#ifdef BV_FIRST_SETTINGS
    // The run script's own installer step, when it is built.
    TempDir scriptDir;
    const std::string command = std::string(BV_FIRST_SETTINGS) + " '" + scriptDir.path() +
                                "' --port 21 --passive 7400-7500 --idle 15 --log '" +
                                InstalledServerLogFolder() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CServerConfig scriptMade;
    ASSERT_TRUE(scriptMade.Load2File(scriptDir.path()));
    cases.emplace_back("run script's first start", scriptMade);
#endif
    for (auto& [name, config] : cases) {
        TempDir beforeDir, afterDir;
        const std::string before = Saved(config, beforeDir);
        Finish(config);
        EXPECT_EQ(Saved(config, afterDir), before) << name;
    }
}

TEST(SetupWizardTest, CancelChangesNothing) {
    CServerConfig config = FirstStart();
    TempDir beforeDir, afterDir;
    const std::string before = Saved(config, beforeDir);
    CSetupWizardSheet wizard(config);
    wizard.show();
    wizard.next();
    wizard.PortEdit()->setText("2121");
    while (wizard.currentId() != CSetupWizardSheet::Closing) {
        if (wizard.currentId() == CSetupWizardSheet::Functions)
            wizard.PassiveBox()->setChecked(false);
        wizard.next();
    }
    wizard.reject();
    EXPECT_EQ(Saved(config, afterDir), before);
}

} // namespace
} // namespace bv::dlg
