/*
 * Builds the QR text from three trimmed module properties plus the slot number, and the file name
 * that a saved picture of the code proposes.
 */
#include "AppidQrCode.h"

#include "MemData.h"
#include "MemField.h"

namespace {

QString Field(const TMemData &_Properties, const QString &_Key)
{
    const TMemField *field = _Properties.FindField(_Key);
    // A field that is absent from the record reads as empty, so AppidQrText returns an empty text
    // rather than a partial code.
    return field ? field->AsString().trimmed() : QString();
}

} // namespace

QString AppidQrText(const TMemData &_Properties, int _Slot)
{
    const QString identifier = Field(_Properties, QStringLiteral("DEV:UCFG.MAC"));
    const QString address = Field(_Properties, QStringLiteral("REM:IPR1.IP"));
    const QString port = Field(_Properties, QStringLiteral("REM:IPR1.PORT"));
    if (identifier.isEmpty() || address.isEmpty() || port.isEmpty() || _Slot < 1 || _Slot > 4)
        return QString();
    // For example, identifier "ID", address "host", port "80" and slot 3 give "ID,host,80,3".
    // Slots 0 and 5 give an empty text.
    return identifier + u',' + address + u',' + port + u',' + QString::number(_Slot);
}

QString AppidQrFileName(const QString &_Identifier, const QString &_SlotCaption)
{
    // For example, identifier "00:1A" and caption "Phone" give "00_1A_Phone.bmp". A caption "A/B"
    // becomes "A_B" in the loop below.
    QString name = QString(_Identifier).replace(u':', u'_') + u'_' + _SlotCaption + QStringLiteral(".bmp");
    // The caption is the user's: no folder may come of it.
    for (const QChar character : { u'/', u'\\', u'*', u'?', u'"', u'<', u'>', u'|' })
        name.replace(character, u'_');
    return name;
}
