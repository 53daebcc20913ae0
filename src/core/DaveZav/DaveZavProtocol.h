#pragma once

// The cloud relay's wire format. Every message is a text body in a frame: 0x1A, the body's
// UTF-8 bytes, two upper-case hexadecimal digits of the body's CRC-8 (polynomial 0xD5, initial
// value 0, not reflected, no final exclusive-or), 0x1B. A body starts with its kind: "SR" the
// relay's own control messages, "CM" the module's command channel, "ST" its status channel.
//
// The reader takes the received stream in any pieces: a frame split between reads is joined,
// a frame whose checksum does not fit, one that grows past BodyLimit and bytes outside a frame
// are dropped, each with a reason for the log.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace DaveZavProtocol {

constexpr char FrameStart = 0x1A;
constexpr char FrameEnd = 0x1B;
// The longest body taken or sent (a module answer is far shorter).
constexpr qsizetype BodyLimit = 65536;
// The session identifier before the relay gave one, and the length of every identifier and
// seed the relay sends.
constexpr const char *NoSession = "00000000";
constexpr qsizetype TokenSize = 8;
constexpr const char *CommandPrefix = "CM";
constexpr const char *StatusPrefix = "ST";

quint8 Crc8(const QByteArray &_Bytes);
// The framed body; empty when the body holds a frame byte or is longer than BodyLimit.
QByteArray Frame(const QByteArray &_Body);

class TFrameReader
{
public:
    // The bodies of the whole, intact frames in _Bytes (with what earlier calls left open), in
    // order; each drop adds its reason to _Dropped.
    QList<QByteArray> Feed(const QByteArray &_Bytes, QStringList &_Dropped);
    void Reset();

private:
    enum TState {
        rsOutside,
        rsInside,
        rsSkipping, // a frame too long: its bytes up to its end are dropped
    };
    TState m_State = rsOutside;
    QByteArray m_Frame;
};

enum TKind {
    mkControl, // "SR…"
    mkCommand, // "CM…"
    mkStatus, // "ST…"
    mkUnknown,
};
TKind Kind(const QByteArray &_Body);

// The messages the program sends.
QByteArray Login(const QByteArray &_Session, const QByteArray &_Version);
QByteArray SelectDevice(const QByteArray &_SimIdentifier);
QByteArray Proof(const QByteArray &_Answer);
QByteArray OpenCommandChannel();
QByteArray OpenStatusChannel();
QByteArray Ping();
QByteArray CloseCommandChannel();
QByteArray CloseStatusChannel();
// "CMOK": the relay took a command message.
QByteArray CommandAcknowledgement();

// The session identifier of a login answer ("SRSID=" and 8 characters).
std::optional<QByteArray> SessionOf(const QByteArray &_Reply);
// The two seeds of a device answer ("…DEVSEED=" 8 characters, one separator, 8 characters).
bool SeedsOf(const QByteArray &_Reply, QByteArray &_Seed1, QByteArray &_Seed2);
// The value after "SRSTATUS=" (letters and digits); none when the body has no status.
std::optional<QByteArray> StatusOf(const QByteArray &_Reply);
bool IsSuccess(const QByteArray &_Reply);
// The relay reports that a channel or the login failed.
bool IsFailureReport(const QByteArray &_Reply);
bool IsPing(const QByteArray &_Reply);
// The proof of the login: MD5 (32 upper-case hexadecimal digits) of the shared text, ":" and
// seed 1, then MD5 of that, ":" and seed 2.
QByteArray ProofAnswer(const QByteArray &_SharedText, const QByteArray &_Seed1, const QByteArray &_Seed2);

} // namespace DaveZavProtocol
