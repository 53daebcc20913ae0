/*
 * Builds the lookup lists of channels, required or reserved types, mobile devices and cameras from
 * the main module's properties, and sets the display labels of destination columns in the
 * registered tables. AttachMain connects the main module's change signals, so each list is rebuilt
 * when its source changes. PropertyChanged parses a changed property key to decide what to
 * rebuild. Outside loading, it also strips emptied destinations from the event tables. Each list
 * is emptied, refilled and left on its first row.
 */
#include "ChannelsDM.h"

#include "Common/Localizer.h"
#include "EventTableDM.h"
#include "MainDM.h"
#include "MemData.h"

#include <QHash>
#include <QRegularExpression>

namespace {

const QString c_Id = QStringLiteral("ID");
const QString c_Caption = QStringLiteral("CAPTION");

QString Key(const char *_Object, int _Index, const char *_Property)
{
    // For example, Key("SMSC", 3, "NAME") gives "SMSC3:CFG.NAME".
    return QString::fromLatin1(_Object) + QString::number(_Index) + QStringLiteral(":CFG.")
        + QString::fromLatin1(_Property);
}

QString FirstNonEmpty(std::initializer_list<QString> _Texts)
{
    // The order of _Texts sets the precedence; the result is empty only when every text is empty.
    for (const QString &text : _Texts) {
        if (!text.isEmpty())
            return text;
    }
    return {};
}

void AddRow(TMemData &_Table, const QString &_KeyField, const QString &_Key, const QString &_CaptionField,
    const QString &_Caption)
{
    // Sets only the key and caption fields of the new row, then posts it.
    _Table.Append();
    _Table.FieldByName(_KeyField).SetAsString(_Key);
    _Table.FieldByName(_CaptionField).SetAsString(_Caption);
    _Table.Post();
}

} // namespace

TdmChannels::TdmChannels(QObject *_Parent, TLocalizer *_Localizer)
    : TdmBase(QStringLiteral("dmChannels"), _Parent, _Localizer)
    , m_Channels(&CreateMemData(QStringLiteral("mdChannels")))
    , m_ChannelTypes(&CreateMemData(QStringLiteral("mdChannelTypes")))
    , m_Appids(&CreateMemData(QStringLiteral("mdAppids")))
    , m_IpCam(&CreateMemData(QStringLiteral("mdIpCam")))
{
    m_Channels->AddField(QStringLiteral("NAME"), ftString, 5);
    m_Channels->AddField(QStringLiteral("FRIENDLY_NAME"), ftString, 50);
    m_ChannelTypes->AddField(c_Id, ftString, 5);
    m_ChannelTypes->AddField(c_Caption, ftString, 50);
    m_Appids->AddField(c_Id, ftString, 5);
    m_Appids->AddField(c_Caption, ftString, 50);
    m_IpCam->AddField(QStringLiteral("INDEX"), ftString, 5);
    m_IpCam->AddField(c_Caption, ftString, 50);
}

TdmChannels::~TdmChannels() = default;

void TdmChannels::AttachMain(TdmMain *_Main)
{
    // With no new main module the old connections are already gone and none are made.
    if (!SwitchMain(m_Main, _Main))
        return;
    // Channel changes rebuild the channel list and the device list, then relabel every destination
    // column.
    connect(m_Main, &TdmMain::ChannelsChanged, this, [this] {
        InitChannels();
        InitAppids();
        InitDestinationCaptions();
    });
    connect(m_Main, &TdmMain::CamerasChanged, this, [this] { InitIpCam(); });
    connect(m_Main, &TdmMain::PushDevicesChanged, this, [this] {
        InitAppids();
        InitDestinationCaptions();
    });
    connect(m_Main, &TdmMain::PropertyChanged, this, [this](const QString &_Key) { PropertyChanged(_Key); });
    // A newly initialised model rebuilds every list and caption.
    connect(m_Main, &TdmMain::ModelInitialized, this, [this] { Init(); });
}

void TdmChannels::SetEventTables(const QList<TdmEventTable *> &_Tables)
{
    m_EventTables = _Tables;
    // Relabels at once, so the new tables get their captions without waiting for a property
    // change.
    InitDestinationCaptions();
}

void TdmChannels::AddCaptionedTable(TMemData *_Table)
{
    m_CaptionedTables << _Table;
    // Captioned at once; the list holds guarded pointers, so a table destroyed later is skipped.
    CaptionTable(*_Table);
}

void TdmChannels::Localize()
{
    // Every list and caption contains translated text, so a language change simply reruns Init.
    Init();
}

void TdmChannels::Init()
{
    InitChannels();
    InitChannelTypes();
    InitAppids();
    InitIpCam();
    InitDestinationCaptions();
}

QString TdmChannels::Property(const QString &_Key) const
{
    // Without a main module every property is empty, so names fall back to their translated
    // constants.
    if (!m_Main)
        return {};
    const TMemField *field = m_Main->mdModuleProperties().FindField(_Key);
    return field ? field->AsString() : QString();
}

QString TdmChannels::CaptionSetting(const QString &_Setting) const
{
    if (m_Main) {
        // A non-empty setting wins. Otherwise the setting name maps to a constant, and an unmapped
        // name serves as its own constant. For example, an empty CAPTION_SMS yields the
        // translation of "SMS", or "SMS" itself when there is none.
        const QString text = m_Main->Setting(_Setting).AsString();
        if (!text.isEmpty())
            return text;
    }
    // The settings take their captions from these constants.
    static const QHash<QString, QString> constants {
        { QStringLiteral("CAPTION_NONE"), QStringLiteral("None") },
        { QStringLiteral("CAPTION_REQUIRED"), QStringLiteral("Required") },
        { QStringLiteral("CAPTION_RESERVED"), QStringLiteral("Reserved") },
        { QStringLiteral("CAPTION_SMS"), QStringLiteral("SMS") },
        { QStringLiteral("CAPTION_VOICE"), QStringLiteral("Voice") },
    };
    const QString constant = constants.value(_Setting, _Setting);
    return Localizer().TextOr(constant, constant);
}

QString TdmChannels::ChannelName(const QString &_Channel) const
{
    // The pattern is case-sensitive and admits "c3" and "c4", which the check below rejects. "M1"
    // and "c3" both give an empty name.
    static const QRegularExpression pattern(QStringLiteral("^([mc])([1-4])$"));
    const QRegularExpressionMatch match = pattern.match(_Channel);
    if (!match.hasMatch())
        return {};
    const int n = match.captured(2).toInt();
    const bool ip = match.captured(1) == QLatin1String("m");
    if (!ip && n > 2)
        return {};
    // For example, "m2" falls back to the translation of constant "M2", or "M2" itself.
    const QString fallback = Localizer().TextOr(_Channel.toUpper(), _Channel.toUpper());
    // IP channels use the IPC name, then its IP address. Voice channels use the GSMC name, then
    // its phone number.
    if (ip)
        return FirstNonEmpty({ Property(Key("IPC", n, "NAME")), Property(Key("IPC", n, "IP")), fallback });
    return FirstNonEmpty({ Property(Key("GSMC", n, "NAME")), Property(Key("GSMC", n, "PHNR")), fallback });
}

void TdmChannels::InitChannels()
{
    const TMemData::TDisableControls quiet(*m_Channels);
    m_Channels->EmptyTable();
    // The first row has an empty NAME and stands for no channel. Text throws if no language has
    // "None".
    AddRow(*m_Channels, QStringLiteral("NAME"), QString(), QStringLiteral("FRIENDLY_NAME"),
        QLatin1Char('(') + Text(QStringLiteral("None")) + QLatin1Char(')'));
    // The list has seven rows in all: none, four IP channels and two voice channels.
    for (const char *channel : { "m1", "m2", "m3", "m4", "c1", "c2" }) {
        const QString name = QString::fromLatin1(channel);
        AddRow(*m_Channels, QStringLiteral("NAME"), name, QStringLiteral("FRIENDLY_NAME"), ChannelName(name));
    }
    m_Channels->First();
}

void TdmChannels::InitChannelTypes()
{
    const TMemData::TDisableControls quiet(*m_ChannelTypes);
    m_ChannelTypes->EmptyTable();
    // The identifier "1" means required and "0" means reserved, listed in that order.
    AddRow(*m_ChannelTypes, c_Id, QStringLiteral("1"), c_Caption,
        CaptionSetting(QStringLiteral("CAPTION_REQUIRED")));
    AddRow(*m_ChannelTypes, c_Id, QStringLiteral("0"), c_Caption,
        CaptionSetting(QStringLiteral("CAPTION_RESERVED")));
    m_ChannelTypes->First();
}

void TdmChannels::InitAppids()
{
    const TMemData::TDisableControls quiet(*m_Appids);
    m_Appids->EmptyTable();
    for (int n = 1; n <= 4; ++n) {
        // There are always four device rows, configured or not. Each caption is the device's NAME,
        // else the translated "APPIDn".
        AddRow(*m_Appids, c_Id, QString::number(n), c_Caption,
            FirstNonEmpty({ Property(Key("APPID", n, "NAME")), Text(QStringLiteral("APPID%1").arg(n)) }));
    }
    m_Appids->First();
}

void TdmChannels::InitIpCam()
{
    const TMemData::TDisableControls quiet(*m_IpCam);
    m_IpCam->EmptyTable();
    AddRow(*m_IpCam, QStringLiteral("INDEX"), QString(), c_Caption,
        QLatin1Char('(') + Text(QStringLiteral("None")) + QLatin1Char(')'));
    for (int n = 1; n <= 4; ++n) {
        // A camera is listed only while its URL.DISPLAY is set. With cameras 1 and 3 configured,
        // the rows are "", "1" and "3".
        if (Property(Key("CAM", n, "URL.DISPLAY")).isEmpty())
            continue;
        AddRow(*m_IpCam, QStringLiteral("INDEX"), QString::number(n), c_Caption,
            FirstNonEmpty({ Property(Key("CAM", n, "NAME")), Text(QStringLiteral("IpCam%1").arg(n)) }));
    }
    m_IpCam->First();
}

void TdmChannels::CaptionTable(TMemData &_Table) const
{
    auto label = [&](const QString &_Field, const QString &_Caption) {
        // Columns that a table lacks are skipped, so tables with only some destination columns can
        // share this routine.
        if (TMemField *field = _Table.FindField(_Field))
            field->SetDisplayLabel(_Caption);
    };
    const QString sms
        = QStringLiteral(" (") + CaptionSetting(QStringLiteral("CAPTION_SMS")) + QLatin1Char(')');
    const QString voice
        = QStringLiteral(" (") + CaptionSetting(QStringLiteral("CAPTION_VOICE")) + QLatin1Char(')');
    // The text column Sn and voice column Tn of number n share one name. An unnamed number "123"
    // gives "123 (SMS)" and "123 (Voice)" with the default captions.
    for (int n = 1; n <= 10; ++n) {
        // A number with neither name nor number is shown by its column name.
        const QString who = FirstNonEmpty({ Property(Key("SMSC", n, "NAME")),
            Property(Key("SMSC", n, "PHNR")), QStringLiteral("S%1").arg(n) });
        label(QStringLiteral("S%1").arg(n), who + sms);
        label(QStringLiteral("T%1").arg(n), who + voice);
    }
    for (int n = 1; n <= 4; ++n) {
        label(QStringLiteral("E%1").arg(n),
            FirstNonEmpty({ Property(Key("EMAIL", n, "NAME")), Property(Key("EMAIL", n, "ADDR")),
                QStringLiteral("E%1").arg(n) }));
        label(QStringLiteral("P%1").arg(n),
            FirstNonEmpty({ Property(Key("APPID", n, "NAME")), Text(QStringLiteral("APPID%1").arg(n)) }));
        // M columns show the channel name without a suffix; C columns below append the voice
        // caption.
        label(QStringLiteral("M%1").arg(n), ChannelName(QStringLiteral("m%1").arg(n)));
    }
    for (int n = 1; n <= 2; ++n)
        label(QStringLiteral("C%1").arg(n), ChannelName(QStringLiteral("c%1").arg(n)) + voice);
}

void TdmChannels::InitDestinationCaptions()
{
    // The event tables come first, then the extra tables; a destroyed extra table has a null
    // pointer and is skipped.
    for (TdmEventTable *table : std::as_const(m_EventTables))
        CaptionTable(table->Memdata());
    for (const QPointer<TMemData> &table : std::as_const(m_CaptionedTables)) {
        if (table)
            CaptionTable(*table);
    }
}

bool TdmChannels::Loading() const
{
    // Without a main module this is false, so clean-up still runs.
    return m_Main && (m_Main->InitPhase() || m_Main->Importing());
}

void TdmChannels::ClearInEvents(const QString &_Field)
{
    for (TdmEventTable *table : std::as_const(m_EventTables))
        table->ClearField(_Field);
}

void TdmChannels::ClearSmsNumber(int _Index)
{
    // SMS number n is referenced by both its text column Sn and its voice column Tn, so both are
    // cleared.
    ClearInEvents(QStringLiteral("S%1").arg(_Index));
    ClearInEvents(QStringLiteral("T%1").arg(_Index));
}

void TdmChannels::ClearEmailAddress(int _Index)
{
    ClearInEvents(QStringLiteral("E%1").arg(_Index));
}

void TdmChannels::ClearPush(int _Index)
{
    ClearInEvents(QStringLiteral("P%1").arg(_Index));
}

void TdmChannels::DeleteAppid(int _Index)
{
    // Without a main module only the events and the lists are updated.
    if (m_Main) {
        TMemData &properties = m_Main->mdModuleProperties();
        // Edit is entered only from browse state; a record already being edited or inserted takes
        // the cleared fields into its pending changes.
        if (properties.State() == TMemData::dsBrowse)
            properties.Edit();
        for (const char *property : { "HWNAME", "APPID", "NAME" }) {
            if (TMemField *field = properties.FindField(Key("APPID", _Index, property)))
                field->SetAsString(QString());
        }
    }
    ClearPush(_Index);
    InitAppids();
    InitDestinationCaptions();
}

void TdmChannels::PropertyChanged(const QString &_Key)
{
    // For example, "SMSC12:CFG.PHNR" captures "SMSC", 12 and "PHNR". Keys of other objects are
    // ignored.
    static const QRegularExpression destination(
        QStringLiteral("^(SMSC|EMAIL|APPID|IPC|GSMC|CAM)(\\d+):CFG\\.(.+)$"));
    const QRegularExpressionMatch match = destination.match(_Key);
    if (!match.hasMatch())
        return;
    const QString object = match.captured(1);
    const int n = match.captured(2).toInt();
    const QString property = match.captured(3);

    if (!Loading()) {
        // A name change while the number is still set keeps the destinations; only an empty number
        // clears them.
        if (object == QLatin1String("SMSC")
            && (property == QLatin1String("NAME") || property == QLatin1String("PHNR"))
            && Property(Key("SMSC", n, "PHNR")).isEmpty())
            ClearSmsNumber(n);
        if (object == QLatin1String("EMAIL") && property == QLatin1String("ADDR")
            && Property(Key("EMAIL", n, "ADDR")).isEmpty())
            ClearEmailAddress(n);
    }
    // Camera keys affect only the camera list, and no destination column shows cameras, so
    // captions are left alone.
    if (object == QLatin1String("CAM")) {
        InitIpCam();
        return;
    }
    if (object == QLatin1String("IPC") || object == QLatin1String("GSMC"))
        InitChannels();
    if (object == QLatin1String("APPID"))
        InitAppids();
    // The keys that reach this point (SMSC, EMAIL, APPID, IPC, GSMC) all feed column captions.
    InitDestinationCaptions();
}
