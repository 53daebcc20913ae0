#pragma once

// A firmware file (".tf3"): six text lines; line 1 holds the image size in bytes as its
// second ","-separated field, line 2 "HWTYPE=" + the hardware type, line 6 the image as
// hexadecimal text. The checks here run before anything is sent: a file that fails any of
// them is refused whole, so a truncated or damaged image never reaches the module with a
// size and checksum that describe the damage. The window and the command line share them.
#include <QByteArray>
#include <QString>

class TFirmwareFile
{
public:
    enum TResult {
        frOk,
        frUnreadable, // the file cannot be read
        frLineCount, // not exactly six lines
        frNoHardwareType, // line 2 is not "HWTYPE=" + a Kestrel4 type
        frOtherHardware, // the type's "W" differs from the connected module's
        frOtherEdition, // the type's "PRO" differs from the connected module's
        frBadSize, // no positive size in line 1
        frShortImage, // line 6 is shorter than twice the size
        frNotHex, // the image holds a character that is no hexadecimal digit
    };

    // The largest image taken (the module's flash is far smaller).
    static constexpr qint64 MaxSize = 16 * 1024 * 1024;

    // Checks _Content against the connected module's type. _Production lets an edition
    // mismatch through (production mode); every other failure stands. A null _ModuleType
    // (no module yet) leaves the hardware and edition out: the rest can be checked before
    // connecting.
    static TFirmwareFile Check(const QByteArray &_Content, const QString &_ModuleType, bool _Production);
    static TFirmwareFile Load(const QString &_FileName, const QString &_ModuleType, bool _Production);

    TResult Result() const { return m_Result; }
    bool Ok() const { return m_Result == frOk; }
    // Line 2 as it stands (for the log), the size, and the image (upper case; only when Ok).
    const QString &HardwareLine() const { return m_HardwareLine; }
    qint64 Size() const { return m_Size; }
    const QString &Image() const { return m_Image; }
    // Why the file was refused, in English, for the log and the command line.
    QString Reason() const;
    // The named constant that tells the user (InadequateFirmwareFile for every refusal).
    static const char *MessageConstant() { return "InadequateFirmwareFile"; }

private:
    TResult m_Result = frUnreadable;
    QString m_HardwareLine;
    qint64 m_Size = 0;
    QString m_Image;
    QString m_Detail;
};
