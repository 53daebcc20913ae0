// What the program checks and prepares before anything reaches the module's flash: the
// firmware file (refused whole, never partly flashed), the sound data of a converted voice
// file (its RIFF "data" chunk, nibble order), the caption a voice slot gets from a file name
// and the short log form of a flash write.
#include "Common/FlashData.h"
#include "Firmware/FirmwareFile.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

// Tests of what is checked and prepared before anything is written to the module's flash.
// TFirmwareFile::Check turns a file's bytes, the connected module's type and the production flag
// into a result, a reason, a size and a hex image, and every refusal leaves the image empty.
// FlashData is tested as separate pure functions: taking the RIFF data chunk out of a voice file,
// swapping nibbles and formatting hex, turning a file name into a slot caption, and shortening
// flash commands for the log. Each table-driven test names its cases through SCOPED_TRACE or a
// streamed value, so a failure shows which row broke.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// Every firmware case is checked against this module type unless the case gives its own, such as
// the PRO edition or an empty one.
const QString Module = S("Kestrel4_S_RUVU*#8");

// The file has six lines, each ending in CR LF: the first line with the image size, the hardware
// line, three fixed lines and then the image line. The cases expect exactly six, so three or seven
// lines fail with frLineCount.
QByteArray Tf3(const QByteArray &_First, const QByteArray &_Hardware, const QByteArray &_Image)
{
    return _First + "\r\n" + _Hardware + "\r\nVERSION=V8.01.0.9001\r\nDATE=2026-12-01\r\nNOTE=x\r\n" + _Image
        + "\r\n";
}

TEST(FirmwareFile, TheWholeFileIsCheckedBeforeAnythingIsSent)
{
    const struct
    {
        const char *Name;
        QByteArray Content;
        QString ModuleType;
        bool Production;
        TFirmwareFile::TResult Result;
    } cases[] = {
        { "good", Tf3("TF3,4,1", "HWTYPE=Kestrel4_S_RUVU", "0a1B2c3D"), Module, false, TFirmwareFile::frOk },
        { "digits beyond the size stay out", Tf3("TF3,2,1", "HWTYPE=Kestrel4_S", "0A1BFFFF"), Module, false,
            TFirmwareFile::frOk },
        { "line ends without CR, none at the end", "TF3,2,1\nHWTYPE=Kestrel4_S\nV\nD\nN\n0A1B", Module, false,
            TFirmwareFile::frOk },
        { "short last line", Tf3("TF3,4,1", "HWTYPE=Kestrel4_S", "0A1B2C3"), Module, false,
            TFirmwareFile::frShortImage },
        { "last line cut by a whole byte", Tf3("TF3,4,1", "HWTYPE=Kestrel4_S", "0A1B2C"), Module, false,
            TFirmwareFile::frShortImage },
        { "non-hex character", Tf3("TF3,4,1", "HWTYPE=Kestrel4_S", "0A1B2G3D"), Module, false,
            TFirmwareFile::frNotHex },
        { "blank inside the image", Tf3("TF3,4,1", "HWTYPE=Kestrel4_S", "0A1B 2C3D"), Module, false,
            TFirmwareFile::frNotHex },
        { "size 0", Tf3("TF3,0,1", "HWTYPE=Kestrel4_S", "0A1B2C3D"), Module, false,
            TFirmwareFile::frBadSize },
        { "negative size", Tf3("TF3,-4,1", "HWTYPE=Kestrel4_S", "0A1B2C3D"), Module, false,
            TFirmwareFile::frBadSize },
        { "no size", Tf3("TF3", "HWTYPE=Kestrel4_S", "0A1B2C3D"), Module, false, TFirmwareFile::frBadSize },
        { "size not a number", Tf3("TF3,4x,1", "HWTYPE=Kestrel4_S", "0A1B2C3D"), Module, false,
            TFirmwareFile::frBadSize },
        { "too few lines", "TF3,4,1\r\nHWTYPE=Kestrel4_S\r\n0A1B2C3D\r\n", Module, false,
            TFirmwareFile::frLineCount },
        { "one line", "0A1B2C3D", Module, false, TFirmwareFile::frLineCount },
        { "empty file", "", Module, false, TFirmwareFile::frLineCount },
        { "seven lines", Tf3("TF3,4,1", "HWTYPE=Kestrel4_S", "0A1B2C3D") + "more\r\n", Module, false,
            TFirmwareFile::frLineCount },
        { "another family", Tf3("TF3,4,1", "HWTYPE=Osprey2_S", "0A1B2C3D"), Module, false,
            TFirmwareFile::frNoHardwareType },
        { "not a hardware line", Tf3("TF3,4,1", "TYPE=Kestrel4_S", "0A1B2C3D"), Module, false,
            TFirmwareFile::frNoHardwareType },
        { "two equals signs", Tf3("TF3,4,1", "HWTYPE=Kestrel4=S", "0A1B2C3D"), Module, false,
            TFirmwareFile::frNoHardwareType },
        { "another hardware type", Tf3("TF3,4,1", "HWTYPE=Kestrel4_W_RUVU", "0A1B2C3D"), Module, false,
            TFirmwareFile::frOtherHardware },
        { "another edition", Tf3("TF3,4,1", "HWTYPE=Kestrel4_S_PRO", "0A1B2C3D"), Module, false,
            TFirmwareFile::frOtherEdition },
        { "another edition, the other way", Tf3("TF3,4,1", "HWTYPE=Kestrel4_S", "0A1B2C3D"),
            S("Kestrel4_S_PRO*#8"), false, TFirmwareFile::frOtherEdition },
        { "another edition in production mode", Tf3("TF3,4,1", "HWTYPE=Kestrel4_S_PRO", "0A1B2C3D"), Module,
            true, TFirmwareFile::frOk },
        { "another hardware type in production mode", Tf3("TF3,4,1", "HWTYPE=Kestrel4_W", "0A1B2C3D"), Module,
            true, TFirmwareFile::frOtherHardware },
        { "no module yet: hardware left for later", Tf3("TF3,4,1", "HWTYPE=Kestrel4_W_PRO", "0A1B2C3D"),
            QString(), false, TFirmwareFile::frOk },
    };
    // The size counts bytes, so the image needs twice as many hex digits. Size 4 needs 8 digits,
    // so "0A1B2C3" (7 digits) gives frShortImage, while size 2 keeps only "0A1B" of "0A1BFFFF".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TFirmwareFile file = TFirmwareFile::Check(c.Content, c.ModuleType, c.Production);
        EXPECT_EQ(file.Result(), c.Result) << file.Reason().toStdString();
        // Ok() and an empty Reason() must agree in both directions, so a refusal always carries a
        // reason.
        EXPECT_EQ(file.Ok(), file.Reason().isEmpty());
        if (!file.Ok()) {
            // A refused file yields no image, so nothing from it can be partly flashed.
            EXPECT_TRUE(file.Image().isEmpty());
        }
    }
    // Lower-case digits are read, but the image comes back in upper case ("0a1B2c3D" becomes
    // "0A1B2C3D"), and the hardware line is kept as written.
    const TFirmwareFile good = TFirmwareFile::Check(cases[0].Content, Module, false);
    EXPECT_EQ(good.Image(), S("0A1B2C3D"));
    EXPECT_EQ(good.Size(), 4);
    EXPECT_EQ(good.HardwareLine(), S("HWTYPE=Kestrel4_S_RUVU"));
    EXPECT_EQ(TFirmwareFile::Check(cases[1].Content, Module, false).Image(), S("0A1B"));
}

QByteArray LittleEndian(quint32 _Value)
{
    // RIFF length fields are four bytes with the lowest byte first, so 3 becomes 03 00 00 00.
    QByteArray bytes(4, 0);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((_Value >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(FlashData, TheSoundIsTheDataChunkThatEndsTheFile)
{
    // The RIFF size field is left at zero, and the format chunk holds four bytes ("abcd").
    const QByteArray head = QByteArray("RIFF") + LittleEndian(0) + "WAVEfmt " + LittleEndian(4) + "abcd";
    const struct
    {
        const char *Name;
        QByteArray File;
        // std::nullopt means the file is refused, while an empty QByteArray means a valid data
        // chunk of length zero.
        std::optional<QByteArray> Sound;
    } cases[] = {
        { "data last", head + "data" + LittleEndian(3) + "xyz" + QByteArray(1, 0), QByteArray("xyz") },
        { "even length, no pad", head + "data" + LittleEndian(4) + "wxyz", QByteArray("wxyz") },
        { "empty data", head + "data" + LittleEndian(0), QByteArray() },
        { "a chunk after the data", head + "data" + LittleEndian(2) + "xy" + "LIST" + LittleEndian(0),
            std::nullopt },
        { "length beyond the file", head + "data" + LittleEndian(0xFFFFFFF0u) + "xy", std::nullopt },
        { "length short of the file", head + "data" + LittleEndian(1) + "xyz" + QByteArray(1, 0),
            std::nullopt },
        { "\"data\" in the format bytes, then the real chunk",
            QByteArray("RIFF") + LittleEndian(0) + "WAVEfmt " + LittleEndian(4) + "data" + "data"
                + LittleEndian(2) + "xy",
            QByteArray("xy") },
        { "cut inside the length field", head + "da" + "ta" + "\x02", std::nullopt },
        { "no chunk", QByteArray("RIFF"), std::nullopt },
        { "nothing", QByteArray(), std::nullopt },
    };
    // The data chunk has to end the file exactly, allowing only one pad byte after an odd length.
    // A chunk after it, or a length longer or shorter than the bytes left, gives nullopt. The
    // "data" case inside the format bytes shows that chunks are found by walking their lengths,
    // not by searching for the text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FlashData::RiffData(c.File), c.Sound);
    }
}

TEST(FlashData, VoiceDigitsLowHalfFirstAndFlashTexts)
{
    // Each byte's two digits are written low half first: 01 AB gives "10BA".
    EXPECT_EQ(FlashData::SwappedHex(QByteArray::fromHex("01AB")), S("10BA"));
    EXPECT_EQ(FlashData::SwappedHex(QByteArray::fromHex("00FF7E")), S("00FFE7"));
    // Hex8 writes 1130496 (0x114000) as eight upper-case digits with leading zeros.
    EXPECT_EQ(FlashData::Hex8(1130496), S("00114000"));
    EXPECT_EQ(FlashData::Hex8(0xFFFFFFFFu), S("FFFFFFFF"));
    EXPECT_EQ(FlashData::Hex4(0x0A5), S("00A5"));
    // Only "0a1B" is accepted. Empty text, an odd count of digits, a non-hex character and a blank
    // are all refused.
    for (const char *image : { "", "A", "0G", "0a1B", "00 1" })
        EXPECT_EQ(FlashData::IsHexImage(S(image)), S(image) == S("0a1B")) << image;
}

TEST(FlashData, CaptionsLoseWhatChangesACommand)
{
    const struct
    {
        const char *File;
        const char *Caption;
    } cases[] = {
        { "/home/u/hangok/Bejárati ajtó.mp3", "Bejárati ajtó" },
        { "C:\\Hangok\\Kapu.nyitas.wav", "Kapu.nyitas" },
        { "/x/<caption=x>::[*]::{}.wav", "captionx*" },
        { "/x/line\r\nbreak.wav", "linebreak" },
        { "/x/a|b&c$d%e\"f,g^h?i'j~k.wav", "abcdefghijk" },
        { "/x/Egy nagyon hosszú hangfájl neve.wav", "Egy nagyon hosszú ha" },
        { "/x/<>.wav", "" },
    };
    // A caption drops the folder (either slash) and the last extension, removes markup,
    // separators, quotes and line breaks, keeps '*' and accented letters, and is cut to 20
    // characters. The last case shows that removing characters can leave an empty caption.
    for (const auto &c : cases)
        EXPECT_EQ(FlashData::CleanCaption(S(c.File)), S(c.Caption)) << c.File;
}

TEST(FlashData, AFlashWriteIsLoggedWithoutItsData)
{
    const QString data(1024, u'A');
    // The data field between the bars is replaced by its digit count, so 1024 'A's become "<1024
    // digits>" and the address and checksum stay.
    EXPECT_EQ(FlashData::CommandLogText(S("PROP => FLASH:WR=00000200|") + data + S("|1A2B\r\n")),
        S("PROP => FLASH:WR=00000200|<1024 digits>|1A2B\r\n"));
    // A PERM value is masked with eight asterisks whatever its length: six characters also become
    // eight.
    EXPECT_EQ(
        FlashData::CommandLogText(S("PROP => PERM:AP1=ABCDEF\r\n")), S("PROP => PERM:AP1=********\r\n"));
    // A flash command with no data field passes through unchanged.
    EXPECT_EQ(
        FlashData::CommandLogText(S("PROP => FLASH:BER=00114000\r\n")), S("PROP => FLASH:BER=00114000\r\n"));
}

} // namespace
