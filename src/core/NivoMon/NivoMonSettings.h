#pragma once

// The monitoring receiver link's built-in values, which the receiver holds too: the initial
// value of the packets' checksum, the 7-byte constant of the tag block and the 14 fixed bytes
// of the tag key. The common settings file may replace them ([NivoMon] Crc.Initial, 4 hex
// digits; Tag.Constant, 14; Tag.Key, 28); a value of the wrong form is refused and the
// built-in one stays. Never logged.
#include <QByteArray>
#include <QtGlobal>

class TNivoMonSettings
{
public:
    static constexpr qsizetype TagConstantSize = 7;
    static constexpr qsizetype TagKeySize = 14;

    // Any thread.
    static quint16 CrcInitial();
    static void SetCrcInitial(quint16 _Value);
    static QByteArray TagConstant();
    static bool SetTagConstant(const QByteArray &_Constant);
    static QByteArray TagKey();
    static bool SetTagKey(const QByteArray &_Key);
    static void ResetToDefaults();
};
