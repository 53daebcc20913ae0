/*
 * Builds the SMS-command data module on top of the event-table base. It sets up the module's field
 * list, an extra table of ECM types that is refilled on every Localize, the defaults of a new
 * command, and a key made of the command text alone. FillValidationArray passes each row's record
 * id and command text to the validation.
 */
#include "UevCfgDM.h"

#include "MemData.h"

namespace {

const QString c_Cmd = QStringLiteral("CMD");

} // namespace

TdmUevCfg::TdmUevCfg(QObject *_Parent, TLocalizer *_Localizer)
    : TdmEventTable(QStringLiteral("dmUevCfg"), QStringLiteral("mdUevCfg"), QStringLiteral("UEVCFG"),
        QStringLiteral("mdEventTypes"), _Parent, _Localizer)
    , m_EcmTypes(&CreateMemData(QStringLiteral("mdEcmTypes")))
{
    // The module's own field order, odd as it is: it is the order of an add command.
    CreateTable(
        QList<TFieldDef> { Int("STATUS", 0), Str("NAME", 31), Int("S3"), Str("CCODE", 4), Str("CTYPE", 4),
            Str("CPART", 4), Str("CZONE", 4), Str("SNAME", 20), Int("S1"), Int("S2"), Str("CMD", 30) }
        + Ints("S", { 4, 5, 6, 7, 8, 9, 10 })
        + QList<TFieldDef> { Str("MSG", 45), Str("RP1", 100), Str("RP1.DISPLAY", 10, 0), Str("UID", 11, 2) }
        + Ints("E", { 1, 2, 3, 4 }) + Ints("P", { 1, 2, 3, 4 })
        + QList<TFieldDef> { Str("CAM", 5), Str("RP2", 100), Str("RP2.DISPLAY", 50, 0), Int("VI") }
        + Ints("T", { 1, 2, 3, 5, 6, 7, 8, 9, 10, 4 }) + QList<TFieldDef> { Str("ECM", 25) });

    m_EcmTypes->AddField(QStringLiteral("ID"), ftString, 5);
    m_EcmTypes->AddField(QStringLiteral("CAPTION"), ftString, 50);
}

TdmUevCfg::~TdmUevCfg() = default;

void TdmUevCfg::Localize()
{
    // The base localization runs first, then the ECM types table is filled again.
    TdmEventTable::Localize();
    FillEcmTypes(*m_EcmTypes);
}

QStringList TdmUevCfg::RowLayout() const
{
    return QStringList { QStringLiteral("NAME"), c_Cmd, QStringLiteral("ECM"), QStringLiteral("UID") }
    + RowTail();
}

void TdmUevCfg::InitNewRecord()
{
    // The defaults a new command gets before the user edits it; UID takes a fresh value from
    // NewUid.
    Set(QStringLiteral("CTYPE"), QStringLiteral("1"));
    Set(QStringLiteral("UID"), NewUid());
    Set(QStringLiteral("VI"), 1);
    Set(QStringLiteral("SNAME"), QStringLiteral("DEFAULT"));
    Set(QStringLiteral("ECM"), QString());
    Set(QStringLiteral("CCODE"), QStringLiteral("000"));
    Set(QStringLiteral("CPART"), QStringLiteral("00"));
    Set(QStringLiteral("CZONE"), QStringLiteral("000"));
}

std::pair<QString, QString> TdmUevCfg::RecordKey() const
{
    // Only CMD forms the key and the second part stays empty, so two records with the same command
    // text clash whatever else they hold.
    return { Get(c_Cmd), QString() };
}

TValidationArray TdmUevCfg::FillValidationArray() const
{
    const TMemData &table = Memdata();
    TValidationArray array;
    for (int row = 0; row < table.RecordCount(); ++row) {
        TValidationRecord entry;
        // The record id ties an entry back to its row, and the command text is what gets compared.
        entry.InnerId = qint64(table.RecIdOfRow(row));
        entry.OutherId = table.RowText(row, c_Cmd);
        array << entry;
    }
    return array;
}
