// konfex-cli's firmware and voice commands against konfex-sim in its own process: a Python
// image arrives with the size and CRC-16 Python computes; a bad firmware file is refused with
// a message and an exit code before a single flash command (the simulator's history shows
// none); a chunk refused every time ends with status 5; a voice goes into a slot and out again.
#include "CliApp.h"
#include "CliSimProcess.h"
#include "FlashTools.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace KonfexTest;

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

class CliFirmware : public TCliSimProcess
{
protected:
    // Counts the simulator's history lines that contain "FLASH:", so a zero result means no flash
    // command of any kind reached it.
    int FlashCommands() { return int(Sim(S("history")).filter(S("FLASH:")).size()); }
};

TEST_F(CliFirmware, APythonImageArrivesWithPythonsSizeAndChecksum)
{
    // The simulator's flash line has to match exactly: the same odd size, the CRC computed by the
    // Python helper, 137 writes and no rejected chunks, erases or refusals.
    const TPythonFirmware firmware = MakeFirmware(m_Dir.filePath(S("odd.tf3")), 70001, 11);
    const TCliResult result = Cli({ S("--language"), S("en"), S("firmware"), firmware.FileName });
    ASSERT_EQ(result.Code, TCliApp::ecOk) << result.Err.toStdString();
    EXPECT_TRUE(result.Out.contains(S("firmware uploaded: 70001 bytes, checksum %1").arg(firmware.Crc)))
        << result.Out.toStdString();
    EXPECT_EQ(Sim(S("flash")),
        QStringList({ S("flash size=70001 crc=%1 accepted=1 rejected=0 writes=137 erases=0 checksum-errors=0 "
                        "refused=0")
                          .arg(firmware.Crc) }));
}

TEST_F(CliFirmware, ABadFileIsRefusedBeforeAnyFlashCommand)
{
    const TPythonFirmware good = MakeFirmware(m_Dir.filePath(S("good.tf3")), 1000, 12);
    QFile file(good.FileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Splitting on '\n' keeps each line's trailing '\r', which is why every replacement line below
    // ends in '\r'.
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 7);
    const auto joined = [&](int _Line, const QByteArray &_Text, int _Drop = -1) {
        QList<QByteArray> changed = lines;
        changed[_Line] = _Text;
        if (_Drop >= 0)
            changed.removeAt(_Drop);
        return changed.join('\n');
    };
    QByteArray nonHex = lines.at(5);
    nonHex[300] = 'Z';
    const struct
    {
        const char *Name;
        QByteArray Content;
        int Code;
        const char *Reason;
    } cases[] = {
        { "a short last line", joined(5, lines.at(5).left(1999)), TCliApp::ecUsage, "shorter than its size" },
        { "a non-hex character", joined(5, nonHex), TCliApp::ecUsage, "no hexadecimal digit" },
        { "size 0", joined(0, "TF3,0,1\r"), TCliApp::ecUsage, "no positive image size" },
        { "too few lines", joined(3, lines.at(3), 4), TCliApp::ecUsage, "not six lines" },
        { "one line", lines.at(5), TCliApp::ecUsage, "not six lines" },
        { "another hardware type", joined(1, "HWTYPE=Osprey2_S\r"), TCliApp::ecUsage,
            "no Kestrel4 hardware" },
        // Known only once the module is: refused after connecting, still before any flash command.
        { "another hardware", joined(1, "HWTYPE=Kestrel4_W_RUVU\r"), TCliApp::ecOperation,
            "another hardware" },
        { "another edition", joined(1, "HWTYPE=Kestrel4_S_PRO\r"), TCliApp::ecOperation, "another edition" },
    };
    // Every case overwrites the same bad.tf3 file, so no file from an earlier case is left to
    // affect the next one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = m_Dir.filePath(S("bad.tf3"));
        Save(name, c.Content);
        const TCliResult result = Cli({ S("--language"), S("en"), S("firmware"), name });
        EXPECT_EQ(result.Code, c.Code) << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(S("refused"))) << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(S(c.Reason))) << result.Err.toStdString();
    }
    // One check after the loop covers all the cases, including the two refused only after
    // connecting, because it counts every FLASH: line in the history.
    EXPECT_EQ(FlashCommands(), 0);
}

TEST_F(CliFirmware, AChunkRefusedEveryTimeEndsWithStatusFive)
{
    const TPythonFirmware firmware = MakeFirmware(m_Dir.filePath(S("fw.tf3")), 6000, 13);
    Sim(S("flash-refuse 2048 -1"));
    const TCliResult result = Cli({ S("--language"), S("en"), S("firmware"), firmware.FileName });
    EXPECT_EQ(result.Code, TCliApp::ecOperation);
    EXPECT_TRUE(result.Err.contains(S("the firmware upload failed"))) << result.Err.toStdString();
    EXPECT_FALSE(result.Out.contains(S("uploaded")));
    const QStringList history = Sim(S("history"));
    // Three writes at 0x800 show that the CLI tried this chunk three times before failing, and no
    // FLASH:FWSIZ command follows it.
    EXPECT_EQ(history.filter(S("FLASH:WR=00000800|")).size(), 3);
    EXPECT_TRUE(history.filter(S("FLASH:FWSIZ")).isEmpty());
}

TEST_F(CliFirmware, AVoiceGoesIntoItsSlotAndOut)
{
    const QString tone = m_Dir.filePath(S("Bejárati ajtó.wav"));
    ASSERT_TRUE(MakeTone(tone, 3));
    const TCliResult upload = Cli({ S("--language"), S("en"), S("voice"), S("3"), tone });
    ASSERT_EQ(upload.Code, TCliApp::ecOk) << upload.Err.toStdString();
    EXPECT_TRUE(upload.Out.contains(S("voice uploaded: slot 3")));
    EXPECT_EQ(Sim(S("flash")).value(0).section(u' ', 6, 6), S("erases=10"));
    EXPECT_FALSE(Sim(S("history")).filter(S("VFLIST::<name=3>::[*]::{<caption=Bejárati ajtó>}")).isEmpty());

    const TCliResult removed = Cli({ S("--language"), S("en"), S("voice"), S("3"), S("--delete") });
    ASSERT_EQ(removed.Code, TCliApp::ecOk) << removed.Err.toStdString();
    EXPECT_EQ(Sim(S("flash")).value(0).section(u' ', 6, 6), S("erases=20"));
    // After deletion, slot 3's caption falls back to "Audio 3".
    EXPECT_FALSE(Sim(S("history")).filter(S("VFLIST::<name=3>::[*]::{<caption=Audio 3>}")).isEmpty());

    // Usage errors, before any connection.
    for (const QStringList &arguments :
        { QStringList { S("voice"), S("0"), tone }, { S("voice"), S("3") }, { S("voice"), S("x"), tone },
            { S("voice"), S("3"), m_Dir.filePath(S("missing.wav")) }, { S("firmware") } }) {
        // These arguments use slot 0, omit the file, use a non-numeric slot, name a missing file,
        // or give firmware no file, and only the exit code is checked.
        EXPECT_EQ(Cli(arguments).Code, TCliApp::ecUsage) << arguments.join(u' ').toStdString();
    }
}

} // namespace
