// The voice upload and delete against the simulated module over the USB connector: a tone
// made with ffmpeg's own source lands in its slot exactly as ffmpeg's little-endian G.726
// encoder writes it, ten aligned erases first, the caption cleaned as the model cleans it;
// slots outside the voice list and files without sound touch nothing; a missing, failing,
// hanging or stdin-reading ffmpeg fails the job within its time-out and the engine goes on.
#include "Common/FlashData.h"
#include "Common/Localizer.h"
#include "Connection/VoiceConverter.h"
#include "DataSlotFixture.h"
#include "FlashTools.h"
#include "ScopedEnvironment.h"
#include "SimDefaultTables.h"
#include "SimFlash.h"
#include "SimTables.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

using namespace KonfexTest;

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

class VoiceUpload : public DataSlotFixture
{
protected:
    void SetUp() override
    {
        DataSlotFixture::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(m_Temp.isValid());
        // ffmpeg's private folders go here, so the test sees that they are removed.
        m_Environment.Set("TMPDIR", m_Temp.path().toUtf8());
        m_Flash = TSimFlash::Attach(Module());
        m_Tables = TSimTables::Attach(Module());
        m_Tables->SetRecords(S("VFLIST"), TSimDefaultTables::VoiceSlots());
        TVoiceConverter::SetProgram(QString());
        TVoiceConverter::SetTimeOutMs(TVoiceConverter::DefaultTimeOutMs);
    }

    void TearDown() override
    {
        TVoiceConverter::SetProgram(QString());
        TVoiceConverter::SetTimeOutMs(TVoiceConverter::DefaultTimeOutMs);
        DataSlotFixture::TearDown();
    }

    QString Caption(int _Slot) const
    {
        for (const TSimRecord &record : m_Tables->Records(S("VFLIST"))) {
            if (record.Field(S("name")) == QString::number(_Slot))
                return record.Field(S("caption"));
        }
        return S("(no slot)");
    }

    // A stand-in for ffmpeg: a shell script with _Body.
    QString StandIn(const char *_Name, const char *_Body)
    {
        const QString path = m_Dir.filePath(S(_Name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("#!/bin/sh\n") + _Body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    static quint32 SlotAddress(int _Slot) { return TSimFlash::DefaultVoiceBase + quint32(_Slot - 1) * 40960; }

    TSimModule &Module() const { return m_Device->Module(); }

    TScopedEnvironment m_Environment;
    QTemporaryDir m_Dir;
    QTemporaryDir m_Temp;
    std::shared_ptr<TSimFlash> m_Flash;
    std::shared_ptr<TSimTables> m_Tables;
};

TEST_F(VoiceUpload, AToneLandsInItsSlotAsFfmpegsOwnEncoderWritesIt)
{
    // A name a shell would act on: the program never hands it to one.
    const QString tone = m_Dir.filePath(S("csengő $(touch pwned).wav"));
    ASSERT_TRUE(MakeTone(tone, 12));
    const QByteArray reference = ReferenceVoice(tone, m_Dir.filePath(S("reference.g726")));
    ASSERT_EQ(reference.size(), 40000); // 10 s of 4-bit samples at 8000 Hz

    const TJobOutcome outcome = RunJob(MakeJob(jtVoiceUpload, tone, {}, S("3")));
    ASSERT_TRUE(outcome.Finished);
    EXPECT_EQ(outcome.SuccessCalls, 1);

    // Ten erases of the slot's aligned blocks, before the first write.
    QList<quint32> expected;
    for (int block = 0; block < 10; ++block)
        expected << SlotAddress(3) + quint32(block) * 4096;
    EXPECT_EQ(m_Flash->Statistics().Erases, expected);
    const QStringList history = Module().CommandHistory();
    const qsizetype lastErase = history.indexOf(S("PROP => FLASH:BER=0011D000"));
    ASSERT_GE(lastErase, 0);
    EXPECT_LT(lastErase, history.indexOf(QRegularExpression(S("PROP => FLASH:WR=.*"))));
    EXPECT_EQ(m_Flash->Statistics().ChecksumErrors, 0);

    // The slot holds the reference encoding, the rest of it stays erased.
    const QByteArray slot = m_Flash->Bytes(SlotAddress(3), 40960);
    EXPECT_TRUE(slot.left(40000) == reference);
    EXPECT_EQ(slot.mid(40000), QByteArray(960, char(0xFF)));
    QFile raw(m_Dir.filePath(S("slot.g726")));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(slot.left(40000));
    raw.close();
    EXPECT_DOUBLE_EQ(DecodedSeconds(raw.fileName()), 10.0);

    EXPECT_EQ(Caption(3), S("csengő (touch pwned)"));
    EXPECT_EQ(Caption(3), FlashData::CleanCaption(tone));
    EXPECT_FALSE(QFile::exists(m_Dir.filePath(S("pwned"))));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(S("pwned"))));
    EXPECT_EQ(QDir(m_Temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // Deleting: ten erases of the same blocks, an erased slot and the default caption.
    m_Flash->ClearStatistics();
    const TJobOutcome deleted = RunJob(MakeJob(jtDeleteVoice, {}, {}, S("3")));
    EXPECT_EQ(deleted.SuccessCalls, 1);
    EXPECT_EQ(m_Flash->Statistics().Erases, expected);
    EXPECT_EQ(m_Flash->Bytes(SlotAddress(3), 40960), QByteArray(40960, char(0xFF)));
    EXPECT_EQ(Caption(3), S("Audio 3"));
}

TEST_F(VoiceUpload, SlotsOutsideTheVoiceListTouchNothing)
{
    const QString tone = m_Dir.filePath(S("tone.wav"));
    ASSERT_TRUE(MakeTone(tone, 1));
    for (const char *filter : { "0", "-1", "16", "abc", "", "99999999999" }) {
        for (const TJobType type : { jtVoiceUpload, jtDeleteVoice }) {
            SCOPED_TRACE(std::string(filter) + (type == jtVoiceUpload ? " upload" : " delete"));
            const TJobOutcome outcome = RunJob(MakeJob(type, tone, {}, S(filter)));
            EXPECT_EQ(outcome.FailureCalls, 1);
        }
    }
    EXPECT_EQ(Sent(S("FLASH:BER")), 0);
    EXPECT_EQ(Sent(S("FLASH:WR")), 0);
    EXPECT_EQ(Sent(S("VFLIST::<name")), 0);
}

TEST_F(VoiceUpload, ASlotBeyondThirtyTwoBitsTouchesNothing)
{
    // A base address so high that slot 1 would run past the last 32-bit address.
    m_Flash = TSimFlash::Attach(Module(), 0xFFFF8000u);
    const TJobOutcome outcome = RunJob(MakeJob(jtDeleteVoice, {}, {}, S("1")));
    EXPECT_EQ(outcome.FailureCalls, 1);
    EXPECT_EQ(Sent(S("FLASH:BER")), 0);
}

TEST_F(VoiceUpload, AFailingFfmpegFailsTheJobAndTheEngineGoesOn)
{
    const QString tone = m_Dir.filePath(S("tone.wav"));
    ASSERT_TRUE(MakeTone(tone, 1));
    TVoiceConverter::SetTimeOutMs(1500);
    const struct
    {
        const char *Name;
        QString Program;
        const char *Logged;
    } cases[] = {
        { "missing", m_Dir.filePath(S("no-ffmpeg-here")), "ffmpeg not found" },
        { "failing", StandIn("failing", "echo 'Invalid data found' >&2\nexit 1"), "exit code 1" },
        { "hanging", StandIn("hanging", "sleep 30"), "did not finish in 1500 ms" },
        // With its standard input on the null device, a question gets no answer at once.
        { "asking", StandIn("asking", "read answer || exit 7\nsleep 30"), "exit code 7" },
        { "no output", StandIn("no-output", "exit 0"), "File not found:" },
        // A WAV file whose sound data is empty: no sound, no erase.
        { "no sound",
            StandIn("silent",
                "for a; do last=$a; done\nprintf 'RIFF\\044\\000\\000\\000WAVEdata\\000\\000\\000\\000' > "
                "\"${last#file:}\""),
            "holds no sound" },
        { "no data chunk",
            StandIn("nodata", "for a; do last=$a; done\nprintf 'RIFFxxxxWAVEfmt ' > \"${last#file:}\""),
            "No sound data chunk" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TVoiceConverter::SetProgram(c.Program);
        m_Slot->ClearMessage();
        m_Log.Clear();
        const TJobOutcome outcome = RunJob(MakeJob(jtVoiceUpload, tone, {}, S("5")));
        ASSERT_TRUE(outcome.Finished);
        EXPECT_EQ(outcome.FailureCalls, 1);
        EXPECT_EQ(m_Slot->MessageType(), mtError);
        EXPECT_EQ(m_Slot->MessageText(), TLocalizer::Instance().TextOr(S("VoiceUploadFailed"), S("?")));
        EXPECT_FALSE(ProgramLog().filter(S(c.Logged)).isEmpty());
        EXPECT_EQ(Sent(S("FLASH:BER")), 0);
        EXPECT_EQ(QDir(m_Temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        // The next job runs.
        EXPECT_EQ(RunJob(MakeJob(jtRead, S("ID:UID?"))).SuccessCalls, 1);
    }
    EXPECT_EQ(Caption(5), S("Audio 5"));
}

TEST_F(VoiceUpload, ACancelKillsFfmpeg)
{
    const QString tone = m_Dir.filePath(S("tone.wav"));
    ASSERT_TRUE(MakeTone(tone, 1));
    const QString pidFile = m_Dir.filePath(S("pid"));
    TVoiceConverter::SetProgram(
        StandIn("slow", QStringLiteral("echo $$ > '%1'\nexec sleep 60").arg(pidFile).toUtf8().constData()));
    TJobOutcome outcome;
    Queue(WithCallbacks(MakeJob(jtVoiceUpload, tone, {}, S("5")), outcome));
    ASSERT_TRUE(WaitUntil([&] { return QFile(pidFile).size() > 0; }, 10000));
    const pid_t pid = ReadAll(pidFile).trimmed().toInt();
    m_Slot->SetCancel(true);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(outcome.SuccessCalls, 0);
    EXPECT_TRUE(WaitUntil([&] { return ::kill(pid, 0) != 0; }));
    EXPECT_EQ(Sent(S("FLASH:BER")), 0);
}

TEST_F(VoiceUpload, AFailureAfterTheEraseSaysTheSlotMayBeEmpty)
{
    const QString tone = m_Dir.filePath(S("tone.wav"));
    ASSERT_TRUE(MakeTone(tone, 2));
    Module().FailNextCommands(S("PROP => FLASH:WR="), 1);
    const TJobOutcome outcome = RunJob(MakeJob(jtVoiceUpload, tone, {}, S("6")));
    EXPECT_EQ(outcome.FailureCalls, 1);
    EXPECT_EQ(m_Slot->MessageText(), TLocalizer::Instance().TextOr(S("VoiceUploadFailedSlotErased"), S("?")));
    EXPECT_EQ(Caption(6), S("Audio 6"));
}

} // namespace
