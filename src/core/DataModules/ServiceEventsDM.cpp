/*
 * Defines the service event table and its fixed list of service event types. The list feeds two
 * things. One is mdErrorTypes, rebuilt with translated captions on Init, on Localize and on each
 * modem version change. The other is the ETYPE change handler, which copies a type's codes into
 * the record and sets its event type. Rows of a select result are refused unless their service
 * event type is on the list, and FillValidationArray reports which record holds each listed type
 * with event type 1 and with event type 3.
 */
#include "ServiceEventsDM.h"

#include "MainDM.h"
#include "MemData.h"

namespace {

const QString c_EType = QStringLiteral("ETYPE");
const QString c_CType = QStringLiteral("CTYPE");
const QString c_Code = QStringLiteral("CODE");

// One service event type: its numeric ID, its code as stored in ETYPE, the caption constant, and
// the Contact ID code, partition and zone that are copied into CCODE, CPART and CZONE.
struct TErrorType
{
    int Id;
    const char *Code;
    const char *Caption; // the translated constant
    const char *Cid;
    const char *Partition;
    const char *Zone;
};

// In the order the type picker lists them.
const TErrorType c_ErrorTypes[] = {
    { 1, "GSM", "GsmError", "351", "00", "000" },
    { 2, "NW", "NwError", "363", "00", "000" },
    { 3, "PWR", "PwrError", "302", "00", "000" },
    { 12, "ARM", "ArmedLocal", "409", "01", "000" },
    { 13, "RARM", "ArmedRemote", "407", "01", "000" },
    { 14, "DA", "DisarmedLocal", "409", "01", "000" },
    { 15, "RDA", "DisarmedRemote", "407", "01", "000" },
    { 16, "AFL", "LocalAlarmFailed", "454", "01", "000" },
    { 17, "AFR", "RemoteAlarmFailed", "471", "01", "000" },
    { 18, "TST", "TestReport", "602", "00", "000" },
    { 19, "MTC", "IncomingCall", "660", "00", "000" },
    { 20, "MTUC", "UnknownIncomingCall", "660", "00", "000" },
    { 4, "MRS1", "AppidControlOutput1", "668", "00", "001" },
    { 5, "MRS2", "AppidControlOutput2", "668", "00", "002" },
    { 6, "MRS3", "AppidControlOutput3", "668", "00", "003" },
    { 7, "MRS4", "AppidControlOutput4", "668", "00", "004" },
    { 21, "EDS", "EntryDelayStarted", "670", "00", "000" },
    { 22, "LDS", "LeaveDelayStarted", "671", "00", "000" },
    { 23, "MNLA1", "MNLA1", "665", "00", "001" },
    { 24, "MNLA2", "MNLA2", "665", "00", "002" },
    { 25, "CFC", "CFC", "306", "00", "000" },
    { 26, "SMSA", "SMSA", "666", "00", "000" },
    { 27, "SMSF", "SMSF", "667", "00", "000" },
    { 28, "OCL", "OCL", "669", "00", "000" },
};

// Linear search by code. An unknown or empty code gives nullptr, which makes CheckRow refuse the
// row and makes OnEventTypeChange leave the codes as they are.
const TErrorType *FindType(const QString &_Code)
{
    for (const TErrorType &type : c_ErrorTypes) {
        if (_Code == QLatin1String(type.Code))
            return &type;
    }
    return nullptr;
}

} // namespace

TdmServiceEvents::TdmServiceEvents(QObject *_Parent, TLocalizer *_Localizer)
    : TdmEventTable(QStringLiteral("dmServiceEvents"), QStringLiteral("mdServiceEvents"),
        QStringLiteral("SRVEV"), QStringLiteral("mdEventTypes"), _Parent, _Localizer)
    , m_EcmTypes(&CreateMemData(QStringLiteral("mdEcmTypes")))
    , m_ErrorTypes(&CreateMemData(QStringLiteral("mdErrorTypes")))
{
    CreateTable(QList<TFieldDef> { Int("STATUS", 0), Str("NAME", 31), Str("CCODE", 4), Str("CTYPE", 4),
                    Str("CPART", 4), Str("CZONE", 4), Str("SNAME", 20) }
        + Ints("S", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 })
        + QList<TFieldDef> { Str("MSG", 45), Str("RP1", 100), Str("RP1.DISPLAY", 10, 0), Str("ETYPE", 10),
            Str("UID", 11, 2) }
        + Ints("E", { 1, 2, 3, 4 }) + Ints("P", { 1, 2, 3, 4 })
        + QList<TFieldDef> { Str("CAM", 5), Str("RP2", 100), Str("RP2.DISPLAY", 50, 0), Int("VI") }
        + Ints("T", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 })
        + QList<TFieldDef> { Str("ECM", 128), Str("EVQ", 64) });
    // Must follow CreateTable, since FieldByName looks up a field that the table already has.
    Memdata().FieldByName(c_EType).SetOnChange([this](TMemField &_Field) { OnEventTypeChange(_Field); });

    // The ECM list gets its rows in Localize through FillEcmTypes; only its columns are set here.
    m_EcmTypes->AddField(QStringLiteral("ID"), ftString, 5);
    m_EcmTypes->AddField(QStringLiteral("CAPTION"), ftString, 50);

    m_ErrorTypes->AddField(QStringLiteral("ID"), ftInteger);
    m_ErrorTypes->AddField(c_Code, ftString, 10);
    m_ErrorTypes->AddField(QStringLiteral("CAPTION"), ftString, 100);
    m_ErrorTypes->AddField(QStringLiteral("CID"), ftString, 4);
    m_ErrorTypes->AddField(QStringLiteral("PARTITION"), ftString, 4);
    m_ErrorTypes->AddField(QStringLiteral("ZONE"), ftString, 4);
}

TdmServiceEvents::~TdmServiceEvents() = default;

void TdmServiceEvents::AttachMain(TdmMain *_Main)
{
    TdmEventTable::AttachMain(_Main);
    // Connects only when a main data module is given; the types are then rebuilt whenever it
    // reports a new modem version.
    if (_Main)
        connect(_Main, &TdmMain::ModemVersionChanged, this, [this] { InitErrorTypes(); });
}

void TdmServiceEvents::Init()
{
    TdmEventTable::Init();
    InitErrorTypes();
}

void TdmServiceEvents::Localize()
{
    TdmEventTable::Localize();
    // Both lists carry translated captions, so they are rebuilt in the new language.
    FillEcmTypes(*m_EcmTypes);
    InitErrorTypes();
}

void TdmServiceEvents::InitErrorTypes()
{
    // Emptied first, so the repeated calls from Init, Localize and version changes do not pile up
    // duplicates; the entries are then appended and posted in list order.
    m_ErrorTypes->EmptyTable();
    for (const TErrorType &type : c_ErrorTypes) {
        m_ErrorTypes->Append();
        m_ErrorTypes->FieldByName(QStringLiteral("ID")).SetAsInteger(type.Id);
        m_ErrorTypes->FieldByName(c_Code).SetAsString(QString::fromLatin1(type.Code));
        m_ErrorTypes->FieldByName(QStringLiteral("CAPTION"))
            .SetAsString(Text(QString::fromLatin1(type.Caption)));
        m_ErrorTypes->FieldByName(QStringLiteral("CID")).SetAsString(QString::fromLatin1(type.Cid));
        m_ErrorTypes->FieldByName(QStringLiteral("PARTITION"))
            .SetAsString(QString::fromLatin1(type.Partition));
        m_ErrorTypes->FieldByName(QStringLiteral("ZONE")).SetAsString(QString::fromLatin1(type.Zone));
        m_ErrorTypes->Post();
    }
    // Leaves the cursor on the first type, "GSM".
    m_ErrorTypes->First();
}

QStringList TdmServiceEvents::RowLayout() const
{
    // The named fields a record line carries first, followed by the shared tail from the base
    // class.
    return QStringList { c_EType, QStringLiteral("EVQ"), QStringLiteral("ECM"), QStringLiteral("NAME"),
        QStringLiteral("UID") }
    + RowTail();
}

void TdmServiceEvents::InitNewRecord()
{
    // ETYPE is set before CTYPE, so the explicit "1" stands whatever the type's change handler
    // leaves.
    Set(c_EType, QStringLiteral("NW"));
    Set(c_CType, QStringLiteral("1"));
    Set(QStringLiteral("VI"), 1);
    Set(QStringLiteral("UID"), NewUid());
    Set(QStringLiteral("SNAME"), QStringLiteral("DEFAULT"));
}

QString TdmServiceEvents::CheckRow(const QStringList &_Pieces) const
{
    const QString why = TdmEventTable::CheckRow(_Pieces);
    if (!why.isEmpty())
        return why;
    // Piece 1 is the first field after the index, ETYPE in this layout; a missing piece reads as
    // empty and is refused like an unknown code.
    if (!FindType(_Pieces.value(1)))
        return QStringLiteral("unknown service event type ") + _Pieces.value(1);
    return {};
}

void TdmServiceEvents::OnEventTypeChange(TMemField &_Field)
{
    // For "ARM" CTYPE becomes "3", for "GSM" it stays as the user set it, and for "TST" it becomes
    // "1".
    const QString type = _Field.AsString();
    // Arming is reported as a recovery; faults and the output controls may be either; the
    // rest are new events.
    if (type == QLatin1String("ARM") || type == QLatin1String("RARM"))
        Set(c_CType, QStringLiteral("3"));
    else if (!QStringList { QStringLiteral("GSM"), QStringLiteral("NW"), QStringLiteral("PWR"),
                 QStringLiteral("MRS1"), QStringLiteral("MRS2"), QStringLiteral("MRS3"),
                 QStringLiteral("MRS4") }
                  .contains(type))
        Set(c_CType, QStringLiteral("1"));

    // The codes come from the same fixed list as mdErrorTypes, which may not be built yet.
    if (const TErrorType *known = FindType(type)) {
        // Only a listed type changes the codes: "TST", for example, gives CCODE 602, partition 00
        // and zone 000.
        Set(QStringLiteral("CCODE"), QString::fromLatin1(known->Cid));
        Set(QStringLiteral("CZONE"), QString::fromLatin1(known->Zone));
        Set(QStringLiteral("CPART"), QString::fromLatin1(known->Partition));
    }
    // Only an incoming call has callers and an arm action.
    if (type != QLatin1String("MTC")) {
        Set(QStringLiteral("EVQ"), QString());
        Set(QStringLiteral("ECM"), QString());
    }
}

std::pair<QString, QString> TdmServiceEvents::RecordKey() const
{
    // The pair that identifies a record: "NW" with "1" and "NW" with "3" are two different keys.
    return { Get(c_EType), Get(c_CType) };
}

TValidationArray TdmServiceEvents::FillValidationArray() const
{
    const TMemData &table = Memdata();
    TValidationArray array;
    // Builds two entries per row of mdErrorTypes, one for event type 1 and one for event type 3,
    // each looked up by ETYPE and CTYPE. InnerId is the record's id, or -1 when the table lacks
    // that pair. Once InitErrorTypes has run, the 24 listed types give 48 entries.
    for (int type = 0; type < m_ErrorTypes->RecordCount(); ++type) {
        const QString code = m_ErrorTypes->RowText(type, c_Code);
        for (const QString &eventType : { QStringLiteral("1"), QStringLiteral("3") }) {
            const int row = table.FindRow({ c_EType, c_CType }, { code, eventType });
            TValidationRecord entry;
            entry.InnerId = row < 0 ? -1 : qint64(table.RecIdOfRow(row));
            entry.OutherId = code;
            entry.EventType = eventType;
            array << entry;
        }
    }
    return array;
}
