// The protected settings: the rows read from the module, the switches of the page and the
// rows they stand for, what a write sends, and who may change the lock list.
#include "DataModules/DBHelper.h"
#include "DataModules/WriteMemdata.h"
#include "EventModelsFixture.h"

#include <QTemporaryDir>

using namespace KonfexTest;

namespace {

class AdminPermissions : public EventModelsFixture
{
protected:
    TdmAdminPermissions &Model() const { return Models().dmAdminPermissions(); }
    TMemData &Rows() const { return Models().dmAdminPermissions().mdAdminPermissions(); }

    QStringList Commands() const
    {
        return BuildMemdataTodo(Rows(), QStringLiteral("UID"), wmAll, false).Commands;
    }

    // The module's rows: the default module's three and one the program does not know.
    void FillModuleRows()
    {
        QList<TSimRecord> records = TSimDefaultTables::ProtectedSettings();
        TSimRecord other;
        other.Index = 7;
        other.Fields = { { QStringLiteral("uid"), QStringLiteral("0badc0de") },
            { QStringLiteral("list"), QStringLiteral(",NTP:CFG,") } };
        records << other;
        Model().Fill(m_Rows.Result(QStringLiteral("CFGACR"), records));
    }

    QStringList SwitchesOn() const
    {
        QStringList on;
        for (const auto &protection : TdmAdminPermissions::Protections()) {
            if (Model().Switch(protection.Switch))
                on << protection.Switch;
        }
        return on;
    }

    const QChar Etx = QChar(0x03);
};

TEST_F(AdminPermissions, EachSwitchStandsForTheRowItsCaptionNames)
{
    const QStringList expected[] = {
        { "PIN1", "b1b8a87e", ",GPRS:APN1.PIN," },
        { "APN1", "8824bdbb", ",GPRS:APN1.APN,GPRS:APN1.UN,GPRS:APN1.PW," },
        { "ICCL", "e3c46262", ",GPRS:APN1.ICCL," },
        { "UC", "ce18e4a4", ",IPC:CFG.UC," },
        { "SIAID", "7f816ba0", ",IPC:CFG.SIAID," },
        { "SID", "f47c769c", ",IPC:CFG.SID," },
        { "DID", "7e41cca9", ",IPC:CFG.DID," },
        { "IPC", "144cad34", ",IPC1:CFG,IPC2:CFG,IPC3:CFG,IPC4:CFG," },
    };
    const auto &protections = TdmAdminPermissions::Protections();
    ASSERT_EQ(protections.size(), std::size(expected));
    for (qsizetype i = 0; i < protections.size(); ++i) {
        EXPECT_EQ(QStringList({ protections.at(i).Switch, protections.at(i).Uid, protections.at(i).List }),
            expected[i]);
    }

    // Reading a row back sets the switch it was written by.
    for (const auto &protection : protections) {
        Model().Init();
        ASSERT_TRUE(Model().SetSwitch(protection.Switch, true));
        const QString line = QStringLiteral("<0><%1><%2>\r").arg(protection.Uid, protection.List);
        Model().Init();
        Model().Fill(line);
        EXPECT_EQ(SwitchesOn(), QStringList { protection.Switch });
    }
}

TEST_F(AdminPermissions, ReadingSetsTheSwitchesAndKeepsUnknownRows)
{
    FillModuleRows();
    EXPECT_EQ(SwitchesOn(), QStringList({ "ICCL", "UC", "IPC" }));
    EXPECT_EQ(Rows().RecordCount(), 4);

    // A second read replaces the first: a switch whose row is gone goes off.
    Model().Fill(m_Rows.Result(QStringLiteral("CFGACR"), TSimDefaultTables::ProtectedSettings().mid(0, 1)));
    EXPECT_EQ(SwitchesOn(), QStringList({ "ICCL" }));
    EXPECT_EQ(Rows().RecordCount(), 1);

    // Rows that cannot be read are skipped with a log entry.
    m_Log.Clear();
    EXPECT_EQ(Model().Fill(QStringLiteral("<0><><,X,>\r<1><ce18e4a4>\r<2><ce18e4a4\r<3><e3c46262><,A,>\r"
                                          "<4><e3c46262><,B,>\r")),
        1);
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Row skipped")).size(), 4);
}

TEST_F(AdminPermissions, SwitchingOnAndOffAgainBeforeAWriteLeavesNothing)
{
    FillModuleRows();
    ASSERT_TRUE(Model().SetSwitch(QStringLiteral("SIAID"), true));
    EXPECT_EQ(Commands(),
        QStringList { QStringLiteral("ADD") + Etx + QStringLiteral("<uid=7f816ba0><list=,IPC:CFG.SIAID,>") });
    ASSERT_TRUE(Model().SetSwitch(QStringLiteral("SIAID"), false));
    EXPECT_TRUE(Commands().isEmpty());
    EXPECT_EQ(Rows().RecordCount(), 4);
}

TEST_F(AdminPermissions, SwitchingOffARowOfTheModuleSendsItsDeletion)
{
    FillModuleRows();
    ASSERT_TRUE(Model().SetSwitch(QStringLiteral("UC"), false));
    EXPECT_EQ(Rows().RecordCount(), 3);
    EXPECT_EQ(Commands(), QStringList { QStringLiteral("DEL") + Etx + QStringLiteral("<uid=ce18e4a4>") });

    // After the write the deleted row is gone and the others are unchanged.
    TDBHelper::ResetOperationStatus(Rows());
    Rows().SetFiltered(false);
    EXPECT_EQ(Rows().RecordCount(), 3);
    Rows().SetFiltered(true);
    EXPECT_TRUE(Commands().isEmpty());
    EXPECT_FALSE(Model().Switch(QStringLiteral("UC")));
}

TEST_F(AdminPermissions, OnlyASuperAdministratorChangesTheLockList)
{
    FillModuleRows();
    const struct
    {
        int Level;
        bool Allowed;
    } levels[] = { { 0, false }, { 1, false }, { 2, true } };
    for (const auto &l : levels) {
        Setting("ADMIN_PASSWORD_LEVEL").SetAsInteger(l.Level);
        EXPECT_EQ(Model().CanChange(), l.Allowed);
        // As the page's check box does it: edit the switch record and post.
        TMemData &switches = Model().mdAdminPermissionsInterface();
        switches.Edit();
        switches.FieldByName(QStringLiteral("PIN1")).SetAsBoolean(true);
        switches.FieldByName(QStringLiteral("UC")).SetAsBoolean(false);
        switches.Post();
        EXPECT_EQ(Model().Switch(QStringLiteral("PIN1")), l.Allowed) << l.Level;
        EXPECT_EQ(Model().Switch(QStringLiteral("UC")), !l.Allowed) << l.Level;
        EXPECT_EQ(Commands().size(), l.Allowed ? 2 : 0) << l.Level;
    }
}

TEST_F(AdminPermissions, AConfigurationFileBringsTheRowsAndSwitchesBack)
{
    FillModuleRows();
    Model().SetSwitch(QStringLiteral("PIN1"), true);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("CFGACR.txt"));
    TDBHelper::SaveMemdataToFile(Rows(), file);

    Model().Init();
    Model().LoadFromFile(file);
    EXPECT_EQ(SwitchesOn(), QStringList({ "PIN1", "ICCL", "UC", "IPC" }));
    EXPECT_EQ(Rows().RecordCount(), 5);
    // Loading adds no row of its own (the switches follow, they do not act).
    EXPECT_EQ(Commands(),
        QStringList { QStringLiteral("ADD") + Etx + QStringLiteral("<uid=b1b8a87e><list=,GPRS:APN1.PIN,>") });
}

TEST_F(AdminPermissions, ASuccessfulWriteOfTheConfigurationResetsTheRows)
{
    FillModuleRows();
    Model().SetSwitch(QStringLiteral("DID"), true);
    Model().SetSwitch(QStringLiteral("IPC"), false);
    Main().SuccessWriteOperationStatusCallback();
    EXPECT_TRUE(Commands().isEmpty());
    Rows().SetFiltered(false);
    EXPECT_EQ(Rows().RecordCount(), 4);
    for (int row = 0; row < Rows().RecordCount(); ++row)
        EXPECT_EQ(StatusOf(Rows(), row), ssNone);
}

} // namespace
