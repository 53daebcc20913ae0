/*
 * Builds and parses the cloud relay's framed text messages. Frame wraps a body with the start
 * byte, the body, two hexadecimal check digits from Crc8 and the end byte. TFrameReader reverses
 * this across reads of any size, keeping an unfinished frame in m_Frame between calls. The other
 * functions build the fixed control messages or pull fields out of relay replies. ProofAnswer
 * turns the shared text and the two seeds from SeedsOf into the login proof.
 */
#include "DaveZavProtocol.h"

#include "Common/MD5.h"

namespace DaveZavProtocol {

namespace {

constexpr qsizetype c_CheckSize = 2;

bool IsTokenChar(char _Char)
{
    return (_Char >= '0' && _Char <= '9') || (_Char >= 'A' && _Char <= 'Z') || (_Char >= 'a' && _Char <= 'z');
}

QByteArray CheckDigits(const QByteArray &_Body)
{
    // For example, a CRC of 0x0A gives "a", which is padded to "0a" and upper-cased to "0A".
    return QByteArray::number(Crc8(_Body), 16).rightJustified(c_CheckSize, '0').toUpper();
}

} // namespace

quint8 Crc8(const QByteArray &_Bytes)
{
    quint8 crc = 0;
    for (const char byte : _Bytes) {
        // Works most significant bit first: each byte is XORed in, then shifted eight times, with
        // 0xD5 XORed in whenever the top bit falls out. For example, the single byte 0x01 reaches
        // 0x80 after seven shifts and becomes 0xD5 on the eighth. An empty input gives 0.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) != 0 ? quint8((crc << 1) ^ 0xD5) : quint8(crc << 1);
    }
    return crc;
}

QByteArray Frame(const QByteArray &_Body)
{
    // A frame byte inside the body would cut the frame short, so such a body is refused; callers
    // get an empty array and must check for it.
    if (_Body.size() > BodyLimit || _Body.contains(FrameStart) || _Body.contains(FrameEnd))
        return {};
    return FrameStart + _Body + CheckDigits(_Body) + FrameEnd;
}

QList<QByteArray> TFrameReader::Feed(const QByteArray &_Bytes, QStringList &_Dropped)
{
    QList<QByteArray> bodies;
    qsizetype outside = 0;
    // A run of stray bytes produces one drop entry with its count, not one entry per byte.
    const auto flushOutside = [&] {
        if (outside > 0)
            _Dropped.append(QStringLiteral("%1 bytes outside a frame dropped").arg(outside));
        outside = 0;
    };
    for (const char byte : _Bytes) {
        // A start byte always begins a new frame. Mid-frame, it drops the open frame; while
        // skipping, it ends the skip of an oversized frame.
        if (byte == FrameStart) {
            flushOutside();
            if (m_State == rsInside)
                _Dropped.append(QStringLiteral("Frame without its end dropped"));
            m_State = rsInside;
            m_Frame.clear();
            continue;
        }
        switch (m_State) {
        case rsOutside:
            ++outside;
            continue;
        case rsSkipping:
            if (byte == FrameEnd)
                m_State = rsOutside;
            continue;
        case rsInside:
            break;
        }
        if (byte != FrameEnd) {
            // m_Frame holds the body plus its two check digits, hence the limit of BodyLimit + 2.
            // Past that, everything up to the end byte is skipped.
            if (m_Frame.size() >= BodyLimit + c_CheckSize) {
                _Dropped.append(QStringLiteral("Frame longer than %1 bytes dropped").arg(BodyLimit));
                m_Frame.clear();
                m_State = rsSkipping;
                continue;
            }
            m_Frame += byte;
            continue;
        }
        m_State = rsOutside;
        const QByteArray frame = std::exchange(m_Frame, QByteArray());
        // The last two characters are the check digits. A start byte followed directly by an end
        // byte leaves fewer than two, and that frame is dropped as a checksum failure.
        const QByteArray body = frame.left(frame.size() - c_CheckSize);
        if (frame.size() < c_CheckSize || frame.right(c_CheckSize) != CheckDigits(body))
            _Dropped.append(QStringLiteral("Frame with a wrong checksum dropped"));
        else
            bodies.append(body);
    }
    // Stray bytes are counted per call: each Feed reports its own, and none carry over to the next
    // call.
    flushOutside();
    return bodies;
}

// Discards an unfinished frame without adding any drop reason.
void TFrameReader::Reset()
{
    m_State = rsOutside;
    m_Frame.clear();
}

TKind Kind(const QByteArray &_Body)
{
    if (_Body.startsWith("SR"))
        return mkControl;
    if (_Body.startsWith("CM"))
        return mkCommand;
    if (_Body.startsWith("ST"))
        return mkStatus;
    return mkUnknown;
}

QByteArray Login(const QByteArray &_Session, const QByteArray &_Version)
{
    return "SRID=CLIENT," + _Session + ",Kestrel4,V" + _Version;
}

QByteArray SelectDevice(const QByteArray &_SimIdentifier)
{
    return "SRDEVID=" + _SimIdentifier;
}

QByteArray Proof(const QByteArray &_Answer)
{
    return "SRCAUTH=" + _Answer;
}

QByteArray OpenCommandChannel()
{
    return "SROPENECHO=CM";
}

QByteArray OpenStatusChannel()
{
    return "SROPEN=ST";
}

QByteArray Ping()
{
    return "SRPING=90";
}

QByteArray CloseCommandChannel()
{
    return "SRCLOSE=CM";
}

QByteArray CloseStatusChannel()
{
    return "SRCLOSE=ST";
}

QByteArray CommandAcknowledgement()
{
    return "CMOK";
}

std::optional<QByteArray> SessionOf(const QByteArray &_Reply)
{
    const qsizetype at = _Reply.indexOf("SRSID=");
    if (at < 0)
        return std::nullopt;
    // The identifier is the 8 characters right after "SRSID=", wherever that appears. A shorter
    // tail, or any character other than a letter or digit, yields nothing.
    const QByteArray session = _Reply.mid(at + 6, TokenSize);
    if (session.size() != TokenSize || !std::all_of(session.begin(), session.end(), IsTokenChar))
        return std::nullopt;
    return session;
}

bool SeedsOf(const QByteArray &_Reply, QByteArray &_Seed1, QByteArray &_Seed2)
{
    if (!_Reply.contains("DEVSEED"))
        return false;
    // The seeds follow the reply's first '=', which need not be the one after DEVSEED. Seed 1 is
    // characters at+1 to at+8; one character is skipped; seed 2 is at+10 to at+17.
    const qsizetype at = _Reply.indexOf('=');
    if (at < 0)
        return false;
    _Seed1 = _Reply.mid(at + 1, TokenSize);
    _Seed2 = _Reply.mid(at + 2 + TokenSize, TokenSize);
    return _Seed1.size() == TokenSize && _Seed2.size() == TokenSize;
}

std::optional<QByteArray> StatusOf(const QByteArray &_Reply)
{
    const qsizetype at = _Reply.indexOf("SRSTATUS=");
    if (at < 0)
        return std::nullopt;
    // 9 is the length of "SRSTATUS=". The value ends at the first character that is neither a
    // letter nor a digit, and it may be empty.
    qsizetype end = at + 9;
    while (end < _Reply.size() && IsTokenChar(_Reply.at(end)))
        ++end;
    return _Reply.mid(at + 9, end - at - 9);
}

bool IsSuccess(const QByteArray &_Reply)
{
    // Only the exact status "0" counts as success; a reply without a status is no success.
    return StatusOf(_Reply) == QByteArray("0");
}

bool IsFailureReport(const QByteArray &_Reply)
{
    if (_Reply.contains("SROPENECHO=FAILED"))
        return true;
    const std::optional<QByteArray> status = StatusOf(_Reply);
    // A reply without a status is no failure either, so for such a reply IsSuccess and
    // IsFailureReport are both false.
    return status && *status != "0";
}

bool IsPing(const QByteArray &_Reply)
{
    return _Reply.startsWith("SRPING=");
}

QByteArray ProofAnswer(const QByteArray &_SharedText, const QByteArray &_Seed1, const QByteArray &_Seed2)
{
    const QByteArray first = _SharedText + ':' + _Seed1;
    // The first digest's hexadecimal text, not its raw bytes, is joined with ':' and seed 2 and
    // hashed again.
    const QByteArray inner = THasherMD5::HashMD5(first.constData(), first.size()).toLatin1() + ':' + _Seed2;
    return THasherMD5::HashMD5(inner.constData(), inner.size()).toLatin1();
}

} // namespace DaveZavProtocol
