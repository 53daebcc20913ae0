#pragma once

// The data the module's flash takes and how the program prepares it: block and voice-slot
// geometry, the hexadecimal forms, the sound data of a converted voice file (its RIFF "data"
// chunk, written with the two digits of every byte swapped), the caption a voice slot gets
// from a file name, and the short log form of a flash write.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace FlashData {

// The module erases its flash in blocks of this many bytes.
inline constexpr int BlockSize = 4096;
// A voice slot is ten blocks; a voice holds at most VoiceMaxBytes of sound.
inline constexpr int VoiceSlotBlocks = 10;
inline constexpr int VoiceSlotSize = VoiceSlotBlocks * BlockSize;
inline constexpr int VoiceMaxBytes = 40956;
// The longest caption a voice slot holds.
inline constexpr int CaptionSize = 20;

// _Value as 8 upper-case hexadecimal digits (a flash address).
QString Hex8(quint32 _Value);
// _Value as 4 upper-case hexadecimal digits (a checksum).
QString Hex4(quint16 _Value);
// An even number (at least two) of hexadecimal digits and nothing else.
bool IsHexImage(const QString &_Text);

// The sound data of a RIFF file: the bytes of a chunk "data" that ends the file exactly (one
// pad byte after an odd length allowed). Nullopt when there is none; a length field that
// points beyond the file is never followed.
std::optional<QByteArray> RiffData(const QByteArray &_File);
// The bytes as upper-case hexadecimal text, the low half of each byte first (0xAB -> "BA"):
// the order in which the module plays the samples.
QString SwappedHex(const QByteArray &_Data);

// A voice slot's caption made from a file name: the name without folder and extension,
// without control characters and the characters that the module's notation or the caption
// editor give a meaning (~<>=|&$%",^?' and the colon, braces and brackets), blanks folded,
// cut to CaptionSize.
// Empty when nothing is left.
QString CleanCaption(const QString &_FileName);

// A command as the log shows it: secrets masked, and a flash write's data replaced by its
// length, so a firmware upload does not copy the image into the log.
QString CommandLogText(const QString &_Command);

} // namespace FlashData
