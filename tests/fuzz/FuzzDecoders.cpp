// The decoders of values that come from a module, a file or a command line: Base64 (bytes and
// text), the AES hex text of the protected properties and hidden log entries, the stored
// password form, CBC blocks and the hexadecimal identifiers. Each refuses bad input only with
// its own exception, and what the program encodes decodes back to the same.
#include "Common/AES.h"
#include "Common/Base64.h"
#include "DataModules/PropertyConversions.h"
#include "FuzzSupport.h"

#include <cstdlib>

namespace {

template <typename TException, typename TCall> void Refusable(TCall &&_Call)
{
    try {
        _Call();
    } catch (const TException &) { }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    const QByteArray bytes = KonfexFuzz::Bytes(_Data, _Size);
    const QString text = KonfexFuzz::Text(_Data, _Size);

    Refusable<EBase64Error>([&] { TBase64Encoder::DecodeBytes(bytes); });
    Refusable<EBase64Error>([&] { TBase64Encoder::DecodeUTF8(text); });
    Refusable<EBase64Error>([&] { PropertyConversions::DecodeCameraAddress(text); });
    if (bytes.size() <= TBase64Encoder::MaxEncodeBytes
        && TBase64Encoder::DecodeBytes(TBase64Encoder::EncodeBytes(bytes)) != bytes)
        std::abort();

    Refusable<EConvertError>([&] { TEncryptionAES::DecryptStringECBAES(text); });
    Refusable<EConvertError>([&] { PropertyConversions::DecryptProtected(text); });
    TEncryptionAES::DecryptPassword(text);
    Refusable<ECipherError>(
        [&] { TEncryptionAES::DecryptStringCBCAES(bytes, QStringLiteral("0123456789ABCDEF")); });

    Refusable<EPropertyValueError>([&] {
        const QVariant identifier = PropertyConversions::HexToIdentifier(text);
        if (identifier.toInt() != 0
            && PropertyConversions::HexToIdentifier(PropertyConversions::IdentifierToHex(identifier))
                != identifier)
            std::abort();
    });
    return 0;
}
