// The firmware upload against the simulated module's flash over the USB connector: images
// written by Python from random bytes arrive byte for byte with the size and CRC-16 Python
// computes; a refused chunk is resent from its block's start; a chunk refused every time
// ends the upload with WritingFailure instead of looping; an unplug in the middle resumes;
// a broken image sends nothing; the log names chunks instead of copying them.
#include "Common/Localizer.h"
#include "DataSlotFixture.h"
#include "Firmware/FirmwareFile.h"
#include "FlashTools.h"
#include "SimFlash.h"
#include "WaitUntil.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace KonfexTest;

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

class FirmwareUpload : public DataSlotFixture
{
protected:
    void SetUp() override
    {
        DataSlotFixture::SetUp();
        m_Flash = TSimFlash::Attach(Module());
        ASSERT_TRUE(m_Dir.isValid());
    }

    // A Python-made firmware file, checked by the program's own file check.
    TPythonFirmware Firmware(int _Size, int _Seed)
    {
        TPythonFirmware firmware
            = MakeFirmware(m_Dir.filePath(QStringLiteral("fw%1.tf3").arg(_Seed)), _Size, _Seed);
        const TFirmwareFile file = TFirmwareFile::Load(firmware.FileName, S("Kestrel4_S_RUVU*#8"), false);
        EXPECT_TRUE(file.Ok()) << file.Reason().toStdString();
        m_Image = file.Image();
        return firmware;
    }

    TJobOutcome Upload(bool _Forced = false)
    {
        TJob job = MakeJob(jtFirmwareUpload, m_Image);
        job.ForcedCallback = _Forced;
        return RunJob(job);
    }

    // The byte addresses of the flash writes the module received, in order.
    QStringList WriteAddresses() const
    {
        QStringList addresses;
        for (const QString &line : Module().CommandHistory()) {
            if (line.startsWith(S("PROP => FLASH:WR=")))
                addresses << line.mid(17, 8);
        }
        return addresses;
    }

    TSimModule &Module() const { return m_Device->Module(); }

    std::shared_ptr<TSimFlash> m_Flash;
    QTemporaryDir m_Dir;
    QString m_Image;
};

// The module's flash equals the image, and the module got the size and CRC Python computed.
void ExpectExact(const TSimFlash &_Flash, const TPythonFirmware &_Firmware)
{
    EXPECT_TRUE(_Flash.Bytes(0, int(_Firmware.Image.size())) == _Firmware.Image);
    const TSimFlash::TStatistics statistics = _Flash.Statistics();
    EXPECT_EQ(statistics.ReceivedSize.value_or(0), quint64(_Firmware.Size));
    EXPECT_EQ(statistics.ReceivedChecksum.value_or(0), quint64(_Firmware.Crc));
    EXPECT_EQ(statistics.ChecksumErrors, 0);
    EXPECT_EQ(statistics.FirmwareAccepted, 1);
}

TEST_F(FirmwareUpload, PythonImagesArriveByteForByte)
{
    // A small image (3000 bytes: the chunks of a USB upload are easy to list) and an odd-sized
    // one of about 70 KiB whose last chunk is short and odd.
    const struct
    {
        int Size;
        int Seed;
    } cases[] = { { 3000, 1 }, { 71681, 2 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Size);
        m_Flash->ClearStatistics();
        Module().ClearCommandHistory();
        const TPythonFirmware firmware = Firmware(c.Size, c.Seed);
        ASSERT_EQ(firmware.Size, c.Size);

        const TJobOutcome outcome = Upload();
        ASSERT_TRUE(outcome.Finished);
        EXPECT_EQ(outcome.SuccessCalls, 1);
        EXPECT_EQ(outcome.ResultText, S(TDataSlot::FirmwareUploadSucceeded));
        ExpectExact(*m_Flash, firmware);

        // 512 bytes a chunk over USB, in order, then the size and the checksum.
        const QStringList addresses = WriteAddresses();
        ASSERT_EQ(addresses.size(), (c.Size + 511) / 512);
        for (int i = 0; i < addresses.size(); ++i)
            EXPECT_EQ(addresses.at(i), QStringLiteral("%1").arg(i * 512, 8, 16, QLatin1Char('0')).toUpper());
        const QStringList history = Module().CommandHistory();
        EXPECT_EQ(history.at(history.size() - 2), S("PROP => FLASH:FWSIZ=%1").arg(c.Size));
        EXPECT_EQ(history.last(), S("PROP => FLASH:FWCRC=%1").arg(firmware.Crc));
        if (c.Size == 3000) {
            EXPECT_EQ(history.at(5).section(u'|', 1, 1).size(), 880);
        }
    }
}

TEST_F(FirmwareUpload, ARefusedChunkIsResentFromTheStartOfItsBlock)
{
    const TPythonFirmware firmware = Firmware(12000, 3);
    const struct
    {
        quint32 Refused;
        const char *ResentFrom;
    } cases[] = {
        { 5120, "00001000" }, // inside the second block: back to its start
        { 4096, "00001000" }, // the block's first chunk: that block again
        { 0, "00000000" }, // the very first chunk
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Refused);
        m_Flash->ClearStatistics();
        Module().ClearCommandHistory();
        m_Flash->RefuseWritesAt(c.Refused, 1);
        const TJobOutcome outcome = Upload();
        EXPECT_EQ(outcome.SuccessCalls, 1);
        ExpectExact(*m_Flash, firmware);
        const QStringList addresses = WriteAddresses();
        const qsizetype refused
            = addresses.indexOf(QStringLiteral("%1").arg(c.Refused, 8, 16, QLatin1Char('0')).toUpper());
        ASSERT_GE(refused, 0);
        EXPECT_EQ(addresses.value(refused + 1), S(c.ResentFrom));
        EXPECT_EQ(addresses.size(),
            (12000 + 511) / 512 + 1
                + (c.Refused - QString::fromLatin1(c.ResentFrom).toUInt(nullptr, 16)) / 512);
    }
}

TEST_F(FirmwareUpload, AChunkRefusedEveryTimeEndsWithWritingFailure)
{
    Firmware(12000, 4);
    m_Flash->RefuseWritesAt(5120, -1);
    // The window's job: its callback (the forced disconnect) runs whatever the outcome, and
    // the result says how it went; a job without the forced callback gets its failure callback.
    for (const bool forced : { true, false }) {
        SCOPED_TRACE(forced);
        Module().ClearCommandHistory();
        m_Slot->ClearMessage();
        const TJobOutcome outcome = Upload(forced);
        ASSERT_TRUE(outcome.Finished) << "the upload must end";
        EXPECT_EQ(outcome.SuccessCalls, forced ? 1 : 0);
        EXPECT_EQ(outcome.FailureCalls, forced ? 0 : 1);
        EXPECT_EQ(outcome.ResultText, S(TDataSlot::FirmwareUploadFailed));
        EXPECT_EQ(m_Slot->MessageType(), mtError);
        EXPECT_EQ(
            m_Slot->MessageText(), TLocalizer::Instance().TextOr(S("WritingFailure"), S("WritingFailure")));
        EXPECT_EQ(WriteAddresses().count(S("00001400")), TDataSlot::MaxChunkRefusals);
        EXPECT_EQ(Sent(S("FLASH:FWSIZ")), 0);
        EXPECT_EQ(Sent(S("FLASH:FWCRC")), 0);
    }
    EXPECT_EQ(m_Flash->Statistics().FirmwareAccepted, 0);
}

TEST_F(FirmwareUpload, AnUnplugInTheMiddleResumesAndEndsExact)
{
    const TPythonFirmware firmware = Firmware(40000, 5);
    m_Flash->SetWriteDelay(10);
    TJobOutcome outcome;
    Queue(WithCallbacks(MakeJob(jtFirmwareUpload, m_Image), outcome));
    ASSERT_TRUE(WaitUntil([&] { return WriteAddresses().size() >= 20; }, 20000));

    // The manager sees the link fail, holds the queued job and reconnects.
    m_Device->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return m_Connector->ConnectionFailed(); }));
    m_Slot->SetWaitingRequest(true);
    ASSERT_TRUE(WaitUntil([&] { return !m_Connector->IsConnected(); }));
    const qsizetype before = WriteAddresses().size();
    m_Device->Replug();
    ASSERT_TRUE(WaitUntil([&] { return m_Connector->IsConnected(); }, 10000));
    m_Slot->SetWaitingRequest(false);

    ASSERT_TRUE(WaitForIdle(60000));
    EXPECT_EQ(outcome.SuccessCalls, 1);
    EXPECT_EQ(outcome.ResultText, S(TDataSlot::FirmwareUploadSucceeded));
    ExpectExact(*m_Flash, firmware);
    // The upload went on from a block start at or before where it stood.
    const QString resumed = WriteAddresses().value(before);
    EXPECT_EQ(resumed.toUInt(nullptr, 16) % 4096, 0u) << resumed.toStdString();
    EXPECT_FALSE(ProgramLog().filter(S("FirmwareUpload (DataSlot)|Resend")).isEmpty());
}

TEST_F(FirmwareUpload, ABrokenImageSendsNothing)
{
    for (const char *image : { "", "A", "ABC", "0G", "00 1", "12\r\n34" }) {
        SCOPED_TRACE(image);
        m_Slot->ClearMessage();
        const TJobOutcome outcome = RunJob(MakeJob(jtFirmwareUpload, S(image)));
        EXPECT_EQ(outcome.FailureCalls, 1);
        EXPECT_EQ(m_Slot->MessageType(), mtError);
    }
    EXPECT_EQ(Sent(S("FLASH:")), 0);
}

TEST_F(FirmwareUpload, TheLogNamesChunksWithoutCopyingThem)
{
    Firmware(3000, 6);
    ASSERT_EQ(Upload().SuccessCalls, 1);
    // Any 32 digits of the image in the log would mean a copy of the data.
    const QString sample = m_Image.mid(1100, 32);
    for (const QString &entry : ProgramLog())
        EXPECT_FALSE(entry.contains(sample)) << entry.left(200).toStdString();
    EXPECT_FALSE(ProgramLog().filter(S("<1024 digits>")).isEmpty());
}

} // namespace
