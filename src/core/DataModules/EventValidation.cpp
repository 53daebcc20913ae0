/*
 * Stateless checks the event dialogs run before posting: whether a record may hold a key in the
 * entry list, whether input 5 or 6 is free in an arm mode, and whether the Contact ID code,
 * partition and zone are present and of their lengths. Both Contact ID checks go code, partition,
 * zone, so a caller can report a missing field before a malformed one.
 */
#include "EventValidation.h"

#include <utility>

namespace EventValidation {

bool IsUniqueKey(
    const TValidationArray &_Array, const QString &_OutherId, const QString &_EventType, qint64 _RecId)
{
    for (const TValidationRecord &entry : _Array) {
        // An entry blocks only with both key parts equal and a holder other than _RecId: an entry
        // ("3", "1", InnerId 7) refuses record 8, passes record 7, and passes everyone when
        // InnerId is -1.
        if (entry.OutherId == _OutherId && entry.EventType == _EventType && entry.InnerId != -1
            && entry.InnerId != _RecId)
            return false;
    }
    return true;
}

bool IsInputAvailable(int _Input, int _ArmMode)
{
    if (_Input == 5)
        return _ArmMode != 3;
    if (_Input == 6)
        return _ArmMode < 1 || _ArmMode > 3;
    return true;
}

QString FirstEmptyCidField(const QString &_Code, const QString &_Partition, const QString &_Zone)
{
    if (_Code.isEmpty())
        return QStringLiteral("CCODE");
    if (_Partition.isEmpty())
        return QStringLiteral("CPART");
    if (_Zone.isEmpty())
        return QStringLiteral("CZONE");
    return {};
}

bool IsCidFieldLength(const QString &_Field, const QString &_Value)
{
    // Example: CPART "1" fails and "01" passes; CCODE or CZONE "01" fails and "001" passes.
    const qsizetype length = _Field == QLatin1String("CPART") ? 2 : 3;
    return _Value.isEmpty() || _Value.size() == length;
}

QString FirstMalformedCidField(const QString &_Code, const QString &_Partition, const QString &_Zone)
{
    const std::pair<QString, const QString *> fields[] = { { QStringLiteral("CCODE"), &_Code },
        { QStringLiteral("CPART"), &_Partition }, { QStringLiteral("CZONE"), &_Zone } };
    for (const auto &[field, value] : fields) {
        if (!IsCidFieldLength(field, *value))
            return field;
    }
    return {};
}

} // namespace EventValidation
