// The modem firmware update against the simulated default module: an offer of the data file
// ends up as the module's only GFOTA record, then the update starts and the module restarts;
// a refused step reports a failure. For the modems that fetch their update themselves: the
// key is taken only from a good reply, the address must have a scheme and a host, and the
// command list reaches the module's table as the dialog builds it.
#include "DataModules/FotaDM.h"
#include "FlashTools.h"
#include "DataModules/MemData.h"
#include "SessionOnEngineFixture.h"

using namespace KonfexTest;

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

class ModemUpdate : public SessionOnEngineFixture
{
protected:
    void SetUp() override
    {
        SessionOnEngineFixture::SetUp();
        const QString file = m_Root.filePath(S("ModemFOTA.bla"));
        QFile data(file);
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write("EG915UEUABR03A04M08;https://fota.example.net/a04.bin;" + QByteArray("régi").toBase64()
            + "\nEG915UEUABR03A05M08;https://fota.example.net/a07.bin;" + QByteArray("Új modem fw").toBase64()
            + "\n");
        data.close();
        ASSERT_TRUE(m_Fota.InitModemFota(file));
    }

    // Sends the offer for _Version and waits for the outcome (-1: no callback).
    int Send(const QString &_Version)
    {
        int outcome = -1;
        EXPECT_TRUE(m_Fota.HasModemFotaUpdate(_Version));
        m_Fota.SendModemFotaUpdate(*m_Main, [&outcome](bool _Ok) { outcome = _Ok ? 1 : 0; });
        EXPECT_TRUE(WaitForIdle());
        return outcome;
    }

    TdmFota m_Fota;
};

TEST_F(ModemUpdate, TheModuleHoldsExactlyTheOfferThenStartsAndRestarts)
{
    EXPECT_FALSE(m_Fota.HasModemFotaUpdate(S("EG915UEUABR03A07M08")));
    EXPECT_FALSE(m_Fota.HasModemFotaUpdate(QString()));
    Module().ClearCommandHistory();
    ASSERT_EQ(Send(S("EG915UEUABR03A05M08")), 1);
    EXPECT_EQ(m_Fota.OfferComment(), S("Új modem fw"));

    const QList<TSimRecord> records = m_Tables->Records(S("GFOTA"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0).Field(S("vkey")), S("EG915UEUABR03A05M08"));
    EXPECT_EQ(records.at(0).Field(S("url")), S("https://fota.example.net/a07.bin"));
    EXPECT_EQ(records.at(0).Field(S("comm")), QString::fromLatin1(QByteArray("Új modem fw").toBase64()));
    const QStringList history = Module().CommandHistory();
    const qsizetype start = history.indexOf(S("PROP => FOTA:CFG.ST=1"));
    ASSERT_GE(start, 0);
    EXPECT_EQ(history.value(start + 1), S("PROP => IPState:SRTime=86395"));
}

TEST_F(ModemUpdate, ARefusedStepIsReported)
{
    for (const char *refused : { "PROP => FOTA:CFG.ST", "PROP => IPState:SRTime", "GFOTA::ADD" }) {
        SCOPED_TRACE(refused);
        Module().FailNextCommands(S(refused), 1);
        EXPECT_EQ(Send(S("EG915UEUABR03A04M08")), 0);
    }
}

TEST_F(ModemUpdate, TheDialogsKeyAddressAndVersionRules)
{
    const struct
    {
        const char *Reply;
        const char *Key;
    } replies[] = {
        { "FOTA:CFG.AVER=EG915UEUABR03A07M08", "EG915UEUABR03A07M08" },
        { "FOTA:CFG.AVER=", "" },
        { "#ERROR#", "" },
        { "FOTA:CFG.AVER=#ERROR#", "" },
        { "FOTA:CFG.AVER=A7><url=http://evil", "" },
        { "FOTA:CFG.AVER=A7\rGFOTA::RESET", "" },
        { "Version:HW_Description=Kestrel4_S", "" },
    };
    for (const auto &r : replies)
        EXPECT_EQ(TdmFota::ModemKey(S(r.Reply)), S(r.Key)) << r.Reply;

    for (const char *address : { "https://fota.example.net/a.bin", "http://192.0.2.7:8080/x" })
        EXPECT_TRUE(TdmFota::IsDownloadAddress(S(address))) << address;
    for (const char *address : { "", "fota.example.net/a.bin", "https://", "/x/a.bin", "http://a b/c",
             "https://h/x\rPROP => REM:FRESET=1" })
        EXPECT_FALSE(TdmFota::IsDownloadAddress(S(address))) << address;

    const struct
    {
        const char *Left;
        const char *Right;
        int Order;
    } versions[] = {
        { "V8.01.0.8275", "V8.01.0.8275", 0 },
        { "V8.00.9.9999", "V8.01.0.8275", -1 },
        { "V10.0.0.1", "V8.01.0.8275", 1 }, // as text it would sort first
        { "V8.01.0.10000", "V8.01.0.8275", 1 },
    };
    for (const auto &v : versions)
        EXPECT_EQ(TdmFota::CompareVersions(S(v.Left), S(v.Right)), v.Order) << v.Left << " " << v.Right;

    // The dialog's command list, as a custom-command job, lands in the module's table.
    TJob job;
    job.JobType = jtRunCustomCommand;
    job.SilentMode = true;
    job.Todo = TdmFota::UpdateCommands(S("EG915UEUABR03A07M08"), S("https://fota.example.net/ű.bin"));
    TJobOutcome outcome = RunJob(job);
    EXPECT_EQ(outcome.SuccessCalls, 1);
    const QList<TSimRecord> records = m_Tables->Records(S("GFOTA"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0).Field(S("vkey")), S("EG915UEUABR03A07M08"));
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(records.at(0).Field(S("url")).toLatin1())),
        S("https://fota.example.net/ű.bin"));
}

} // namespace
