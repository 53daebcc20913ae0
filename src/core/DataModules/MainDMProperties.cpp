// TdmMain: the property record — its defaults and snapshot, reading it from the module's
// "CFG" table, writing its changes, the display companions and the change rules.
#include "Common/LogType.h"
#include "Connection/DataSlot.h"
#include "Connection/ModuleCommands.h"
#include "FlagGuard.h"
#include "MainDM.h"
#include "MemData.h"
#include "ModuleProperties.h"
#include "PropertyConversions.h"
#include "SelectRows.h"

using namespace PropertyConversions;

namespace {

// Key("IPC", 2, "CFG.LFQ") gives "IPC2:CFG.LFQ".
QString Key(const char *_Object, int _Instance, const char *_Rest)
{
    return QString::fromLatin1(_Object) + QString::number(_Instance) + QLatin1Char(':')
        + QString::fromLatin1(_Rest);
}

QString Concat(const QString &_A, const QString &_B)
{
    return _A + _B;
}

// The integer conversions of the numeric pairs: null stays null.
TdmMain::TConversion IntegerTo(std::function<QVariant(qint64)> _Convert)
{
    // An empty field gives a null QVariant instead of the result of converting 0.
    return [_Convert](const TMemField &_Field) {
        return _Field.IsNull() ? QVariant() : _Convert(_Field.AsLargeInt());
    };
}

TdmMain::TConversion FloatTo(std::function<QVariant(double)> _Convert)
{
    return [_Convert](
               const TMemField &_Field) { return _Field.IsNull() ? QVariant() : _Convert(_Field.AsFloat()); };
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Record, defaults and snapshot

void TdmMain::InitProperties()
{
    // Reopening leaves exactly the one record appended below.
    m_ModuleProperties->Close();
    m_ModuleProperties->Open();
    // A new record takes the fields' defaults without running any handler.
    m_ModuleProperties->Append();
    // The defaults do not pass through the handlers, so their companions are computed here
    // (otherwise 11500 mV would show as 0 V, and posting that editor would write 0).
    UpdateDisplayCompanions();
    // The default time-zone index is applied here for the same reason. If the time-zone table has
    // no such row, the fields derived from it keep their defaults.
    ApplyTimeZone(Property(QStringLiteral("SYS:DATE.TZI")).AsInteger());
    m_ModuleProperties->Post();
    // The snapshot is taken after the post, so unchanged defaults are not written as changes.
    TakeSnapshot();
    emit PushDevicesChanged();
}

void TdmMain::UpdateDisplayCompanions()
{
    // Each display value is set while TMuteChanges is held over the whole loop.
    const TMemData::TMuteChanges mute(*m_ModuleProperties);
    for (const TCompanion &companion : std::as_const(m_Companions)) {
        const TMemField &property = m_ModuleProperties->Field(companion.Property);
        TMemField &display = m_ModuleProperties->Field(companion.Display);
        try {
            display.SetValue(companion.ToDisplay(property));
        } catch (const std::exception &_Error) {
            Log(ltError, Sender(QStringLiteral("UpdateDisplayCompanions")),
                property.Name() + QStringLiteral(": ") + QString::fromUtf8(_Error.what()));
            // A display that cannot be converted is cleared instead of keeping a value from
            // before.
            display.Clear();
        }
    }
}

void TdmMain::TakeSnapshot()
{
    m_ModulePropertiesMirror->Close();
    m_ModulePropertiesMirror->Open();
    m_ModulePropertiesMirror->Append();
    // Field values are copied only if there is a record to copy. Otherwise the snapshot record
    // keeps its defaults.
    if (m_ModuleProperties->RecordCount() > 0 || m_ModuleProperties->State() == TMemData::dsInsert)
        m_ModulePropertiesMirror->AssignFieldValues(*m_ModuleProperties);
    m_ModulePropertiesMirror->Post();
}

// ---------------------------------------------------------------------------------------------
// Reading

void TdmMain::ReadModuleProperties()
{
    StartTableRead(this, QStringLiteral("ReadModuleProperties"), QStringLiteral("CFG"),
        QStringLiteral("ReadProperties"), [this] { RefreshModuleProperties(); });
}

void TdmMain::RefreshModuleProperties()
{
    // Without a data slot nothing is parsed, but the record is still posted, writing is enabled
    // and a new snapshot is taken.
    TDataSlot *slot = DataSlot();
    RefreshModuleProperties(slot ? slot->ResultText() : QString());
}

void TdmMain::RefreshModuleProperties(const QString &_ResultText)
{
    const QString sender = Sender(QStringLiteral("RefreshModuleProperties"));
    TMemData &properties = *m_ModuleProperties;
    {
        const TMemData::TDisableControls quiet(properties);
        // Edit is called only when the record is not already being edited or inserted.
        if (properties.State() != TMemData::dsEdit && properties.State() != TMemData::dsInsert)
            properties.Edit();

        // The module may send two CRs between records; the piece after the last CR is not a
        // record.
        for (const QString &line : SelectRows::BareLines(_ResultText)) {
            // "<" index "<" group "<{" items "}" once the ">" are gone; a "<" inside a value
            // stays part of it.
            const QStringList pieces = line.mid(1).split(u'<');
            // "<7<DEV:UCFG<{MAC^A~LOCK^0}" becomes the pieces "7", "DEV:UCFG" and the list
            // "{MAC^A~LOCK^0}". That gives "DEV:UCFG.MAC" = "A" and "DEV:UCFG.LOCK" = "0".
            const QString list = pieces.mid(2).join(u'<');
            if (pieces.size() < 3 || pieces.at(1).isEmpty() || !list.startsWith(u'{')
                || !list.endsWith(u'}')) {
                Log(ltWarning, sender, QStringLiteral("Malformed line skipped: ") + line);
                continue;
            }
            const QString rowKey = pieces.at(1);
            const QString items = list.mid(1, list.size() - 2);
            for (const QString &item : items.split(u'~')) {
                // An item without "^" is taken whole as the value, and its key ends in the dot.
                const qsizetype caret = item.indexOf(u'^');
                const QString name = caret < 0 ? QString() : item.left(caret);
                const QString value = caret < 0 ? item : item.mid(caret + 1);
                const QString key = rowKey + QLatin1Char('.') + name;
                TMemField *field = properties.FindField(key);
                if (field == nullptr) {
                    Log(ltDebug, sender, QStringLiteral("Unknown key ignored: ") + key);
                    continue;
                }
                // A locked property keeps the value the lock list gave it.
                if (field->Tag() >= ModuleProperties::TagLocked)
                    continue;
                try {
                    // Empty text makes a non-string field null instead of a failed conversion,
                    // while a string field takes the empty text.
                    if (value.isEmpty() && field->DataType() != ftString)
                        field->Clear();
                    else
                        field->SetAsString(value);
                } catch (const std::exception &_Error) {
                    // A value that fails to convert leaves that field as it was, and the other
                    // items are still read.
                    Log(ltError, sender,
                        QStringLiteral("Key = %1, value = %2: %3")
                            .arg(key, value, QString::fromUtf8(_Error.what())));
                }
            }
        }
        // The cloud display is set inside the same edit, before the record is posted.
        SetCloudDisplay();
        properties.Post();
    }
    Setting(QStringLiteral("ENABLE_WRITE")).SetAsBoolean(true);
    StepOperationStatusCallback();
    emit ChannelsChanged();
    // The snapshot follows the post, so PropertiesToWrite later sends only what the user changed
    // after this read.
    TakeSnapshot();
    emit CamerasChanged();
    emit ModuleEditorSettingsRequested();
}

void TdmMain::SetCloudDisplay()
{
    // While m_OnDataChange is held, the REM:IPR1.IP.DISPLAY handler returns at once. Otherwise
    // showing the uid would look the server up again and rewrite the address and port.
    const TFlagGuard guard(m_OnDataChange);
    const QString address = Property(QStringLiteral("REM:IPR1.IP")).AsString();
    const QString port = Property(QStringLiteral("REM:IPR1.PORT")).AsString();
    QString uid;
    // The uid stays empty unless the address, the port and the lookup function are all present.
    if (!address.isEmpty() && !port.isEmpty() && m_CloudUidLookup)
        uid = m_CloudUidLookup(address, port);
    Property(QStringLiteral("REM:IPR1.IP.DISPLAY")).SetAsString(uid);
}

// ---------------------------------------------------------------------------------------------
// Writing

QStringList TdmMain::PropertiesToWrite(QStringList *_Refused) const
{
    QStringList lines;
    const TMemData &properties = *m_ModuleProperties;
    if (properties.RecordCount() == 0 && properties.State() != TMemData::dsInsert)
        return lines;
    // When Import() is true, every property is sent whatever the snapshot holds.
    const bool everything = Import();
    // An empty snapshot means nothing can be compared, so every property is sent.
    const bool haveSnapshot = m_ModulePropertiesMirror->RecordCount() > 0;
    for (int index = 0; index < properties.FieldCount(); ++index) {
        const TMemField &field = properties.Field(index);
        // Only fields tagged exactly TagProperty are written; a field with any other tag is
        // skipped.
        if (field.Tag() != ModuleProperties::TagProperty)
            continue;
        const QString value = field.AsString();
        // Before any read the module's own MAC address is unknown: an empty one is not sent.
        if (value.isEmpty() && field.Name() == QLatin1String("DEV:UCFG.MAC"))
            continue;
        if (!everything) {
            const TMemField *snapshot = m_ModulePropertiesMirror->FindField(field.Name());
            // Compared as sent: a value whose text did not change is not written.
            if (haveSnapshot && snapshot != nullptr && snapshot->AsString() == value)
                continue;
        }
        // Refused values are left out of the lines, and their names go to the caller if it asked
        // for them.
        if (!IsSafePropertyValue(value)) {
            if (_Refused)
                _Refused->append(field.Name());
            continue;
        }
        // Produces lines such as "DEV:UCFG.LOCK=0".
        lines.append(field.Name() + QLatin1Char('=') + value);
    }
    return lines;
}

QSet<QString> TdmMain::UnwrittenProperties() const
{
    QStringList keys;
    // PropertiesToWrite first fills keys with the refused names, and then the loop adds the names
    // of the lines. The result covers both pending and refused properties.
    for (const QString &line : PropertiesToWrite(&keys))
        keys << line.section(QLatin1Char('='), 0, 0);
    QSet<QString> fields;
    for (const QString &key : std::as_const(keys)) {
        fields.insert(key);
        for (const TMemField *companion : Companions(key))
            fields.insert(companion->Name());
    }
    // Companions linked under a name of their own.
    for (const TCompanion &companion : m_Companions) {
        if (fields.contains(m_ModuleProperties->Field(companion.Property).Name()))
            fields.insert(m_ModuleProperties->Field(companion.Display).Name());
    }
    return fields;
}

void TdmMain::WriteModuleProperties()
{
    const QString sender = Sender(QStringLiteral("WriteModuleProperties"));
    // The step is counted even when there is no record and nothing gets written.
    StepOperationStatusCallback();
    if (m_ModuleProperties->RecordCount() == 0 && m_ModuleProperties->State() != TMemData::dsInsert)
        return;
    QStringList refused;
    const QStringList lines = PropertiesToWrite(&refused);
    // A single refused value stops the whole write, not just its own line.
    if (!refused.isEmpty()) {
        // A line break would make the rest of the value a command of its own.
        Log(ltError, sender,
            QStringLiteral("Values holding a line break or ETX refused, nothing is written: ")
                + refused.join(u','));
        RefuseWrite(Callback(&TdmMain::ResetOperationStatusCallback));
        return;
    }
    TJob job;
    job.JobType = jtWrite;
    // All lines go to the module in one job, joined by ListSeparator.
    job.Todo = lines.join(ModuleCommands::ListSeparator);
    job.ProgressbarText = ProgressText(QStringLiteral("WriteProperties"));
    job.CallbackProcedure = Callback(&TdmMain::SuccessWriteOperationStatusCallback);
    job.CallbackProcedureCaseOfFailure = Callback(&TdmMain::ResetOperationStatusCallback);
    StartJob(job);
}

// ---------------------------------------------------------------------------------------------
// Change handlers

void TdmMain::OnPropertyChange(const QString &_Key, TPropertyHandler _Handler)
{
    // Handlers are kept per field index, and several per field run in the order they were added.
    m_PropertyHandlers[Property(_Key).Index()].append(std::move(_Handler));
}

void TdmMain::PropertyFieldChanged(TMemField &_Field)
{
    // During initialisation, neither the handlers nor the PropertyChanged signal run.
    if (m_InitPhase)
        return;
    const auto handlers = m_PropertyHandlers.constFind(_Field.Index());
    if (handlers != m_PropertyHandlers.cend()) {
        for (const TPropertyHandler &handler : *handlers)
            handler(_Field);
    }
    // Locked properties too: the channel lists show what the module holds.
    if (_Field.Tag() % ModuleProperties::TagLocked == ModuleProperties::TagProperty)
        emit PropertyChanged(_Field.Name());
}

// Both handlers keep references to the two fields and to the guard flag. The flag is shared with
// every pair that was linked under it, so one conversion blocks the echo from its own other side.
void TdmMain::LinkPair(const QString &_Key, const QString &_DisplayKey, bool &_Guard, TConversion _ToDisplay,
    TConversion _ToProperty)
{
    TMemField &property = Property(_Key);
    TMemField &display = Property(_DisplayKey);
    m_Companions.append({ property.Index(), display.Index(), _ToDisplay });
    const QString sender = Sender(QStringLiteral("OnDataChange"));

    // Writing the display here calls the display handler, which sees the flag and returns, so the
    // value is not converted back.
    OnPropertyChange(_Key, [&_Guard, &display, _ToDisplay, sender](TMemField &_Property) {
        if (_Guard)
            return;
        const TFlagGuard guard(_Guard);
        QVariant value;
        try {
            // If the conversion fails, value stays null and the display is cleared.
            value = _ToDisplay(_Property);
        } catch (const std::exception &_Error) {
            // A value from the module that does not convert shows as nothing.
            Log(ltError, sender, _Property.Name() + QStringLiteral(": ") + QString::fromUtf8(_Error.what()));
        }
        display.SetValue(value);
    });
    OnPropertyChange(_DisplayKey, [&_Guard, &property, _ToProperty, sender](TMemField &_Display) {
        if (_Guard)
            return;
        const TFlagGuard guard(_Guard);
        QVariant value;
        try {
            value = _ToProperty(_Display);
        } catch (const std::exception &_Error) {
            // The property keeps its value; the editor learns why.
            Log(ltWarning, sender, _Display.Name() + QStringLiteral(": ") + QString::fromUtf8(_Error.what()));
            // Rethrowing makes the edit fail back to the editor, and the property is left
            // unchanged.
            throw;
        }
        property.SetValue(value);
    });
}

void TdmMain::WirePropertyHandlers()
{
    // Every field gets the dispatcher, display and hex fields included, so the pair handlers fire
    // from both sides.
    for (int index = 0; index < m_ModuleProperties->FieldCount(); ++index)
        m_ModuleProperties->Field(index).SetOnChange(
            [this](TMemField &_Field) { PropertyFieldChanged(_Field); });

    const QString display = ModuleProperties::DisplaySuffix;
    for (int n = 1; n <= 4; ++n) {
        const QString lifeSignal = Key("IPC", n, "CFG.LFQ");
        // Links IPC1 to IPC4, e.g. "IPC1:CFG.LFQ" with its display field.
        LinkPair(lifeSignal, Concat(lifeSignal, display), m_OnDataChange,
            IntegerTo([](qint64 _Value) { return LifeSignalToSeconds(_Value); }),
            FloatTo([](double _Value) { return SecondsToLifeSignal(_Value); }));
    }
    // Millivolts are shown as volts; for example, 11500 should show as 11.5 instead of 0.
    for (const char *key : { "ERR:CFG.P1L", "ERR:CFG.P1H" })
        LinkPair(QString::fromLatin1(key), Concat(QString::fromLatin1(key), display), m_OnDataChange,
            IntegerTo([](qint64 _Value) { return MillivoltsToVolts(_Value); }),
            FloatTo([](double _Value) { return VoltsToMillivolts(_Value); }));
    for (const char *key : { "MLC:CFG.LIMA1", "MLC:CFG.LIMA2" })
        LinkPair(QString::fromLatin1(key), Concat(QString::fromLatin1(key), display), m_OnDataChange,
            IntegerTo([](qint64 _Value) { return BytesToMebibytes(_Value); }),
            IntegerTo([](qint64 _Value) { return MebibytesToBytes(_Value); }));
    LinkPair(QStringLiteral("MLC:CFG.TRUA"), QStringLiteral("MLC:CFG.TRUA.DISPLAY"), m_OnDataChange,
        IntegerTo([](qint64 _Value) { return BytesToKibibytes(_Value); }),
        IntegerTo([](qint64 _Value) { return KibibytesToBytes(_Value); }));
    // These converters get the raw Value, so null handling is left to them instead of IntegerTo.
    for (const char *key : { "GSM:CONF.SLM", "GSM:CONF.SLMF", "GSM:CONF.OCL" })
        LinkPair(
            QString::fromLatin1(key), Concat(QString::fromLatin1(key), display), m_OnDataChange,
            [](const TMemField &_Field) { return CounterToDisplay(_Field.Value()); },
            [](const TMemField &_Field) { return DisplayToCounter(_Field.Value()); });
    // The lambdas read m_TimeSeparator each time they run, not when they are wired.
    LinkPair(
        QStringLiteral("TSTR:CFG.TS"), QStringLiteral("TSTR:CFG.TS.DISPLAY"), m_OnDataChange,
        [this](const TMemField &_Field) { return TimeToDisplay(_Field.AsString(), m_TimeSeparator); },
        [this](const TMemField &_Field) { return DisplayToTime(_Field.AsString(), m_TimeSeparator); });

    // Protected values, kept encrypted or encoded by the module. The encoded form must fit
    // the property's size: a truncated one would not decode to what the user typed.
    QStringList protectedKeys { QStringLiteral("GPRS:APN1.PIN") };
    // Adds APPID1 to APPID4 passwords to the APN PIN.
    for (int n = 1; n <= 4; ++n)
        protectedKeys << Key("APPID", n, "CFG.PW");
    for (const QString &key : std::as_const(protectedKeys)) {
        // The field size is read once at wiring time and captured by the encoding lambda.
        const int size = Property(key).Size();
        // The protected pairs share m_OnEncrypting instead of m_OnDataChange, so a change there
        // does not block the numeric pairs.
        LinkPair(
            key, Concat(key, display), m_OnEncrypting,
            [](const TMemField &_Field) { return DecryptProtected(_Field.AsString()); },
            [size](const TMemField &_Field) { return EncryptProtected(_Field.AsString(), size); });
    }
    for (int n = 1; n <= 4; ++n) {
        const QString key = Key("CAM", n, "CFG.URL");
        const int size = Property(key).Size();
        LinkPair(
            key, Concat(key, display), m_OnEncrypting,
            [](const TMemField &_Field) { return DecodeCameraAddress(_Field.AsString()); },
            [size](const TMemField &_Field) { return EncodeCameraAddress(_Field.AsString(), size); });
    }
    // The two identifiers get a hex companion under HexSuffix, with a guard of their own.
    for (const char *key : { "IPC:CFG.DID", "IPC:CFG.SID" })
        LinkPair(
            QString::fromLatin1(key), Concat(QString::fromLatin1(key), ModuleProperties::HexSuffix),
            m_OnHexValueChange, [](const TMemField &_Field) { return IdentifierToHex(_Field.Value()); },
            [](const TMemField &_Field) { return HexToIdentifier(_Field.AsString()); });

    // Choosing a server record of the registry sets the cloud server's address and port.
    OnPropertyChange(QStringLiteral("REM:IPR1.IP.DISPLAY"), [this](TMemField &_Display) {
        // SetCloudDisplay sets this flag, so showing a looked-up uid does not feed back here.
        if (m_OnDataChange)
            return;
        const TFlagGuard guard(m_OnDataChange);
        QString address, port;
        // An empty choice, a missing lookup or a failed lookup leaves the address and port as they
        // were.
        if (_Display.AsString().isEmpty() || !m_CloudServerLookup
            || !m_CloudServerLookup(_Display.AsString(), address, port))
            return;
        Property(QStringLiteral("REM:IPR1.IP")).SetAsString(address);
        Property(QStringLiteral("REM:IPR1.PORT")).SetAsString(port);
    });

    // The rules are wired after the pairs, so for a shared key the pair handler runs first.
    WireChangeRules();
}

void TdmMain::WireChangeRules()
{
    for (int n = 1; n <= 4; ++n)
        OnPropertyChange(Key("IPC", n, "CFG.PROTO"),
            [this, n](TMemField &_Field) { ApplyProtocolRule(n, _Field.AsString()); });
    OnPropertyChange(QStringLiteral("SYS:CONF.SMODE"),
        [this](TMemField &_Field) { ApplyOnlineModeRule(_Field.AsString()); });
    OnPropertyChange(QStringLiteral("SYS:DATE.TZI"), [this](TMemField &_Field) {
        if (!_Field.IsNull())
            ApplyTimeZone(_Field.AsInteger());
    });
    OnPropertyChange(QStringLiteral("DEV:UCFG.LOCK"), [](TMemField &_Field) {
        // Writing "0" calls this handler again, but the field is no longer empty, so it stops
        // there.
        if (_Field.AsString().isEmpty())
            _Field.SetAsString(QStringLiteral("0"));
    });
    OnPropertyChange(QStringLiteral("MDM1:CFG.NC"), [this](TMemField &) { RebuildNetworkSelectionModes(); });
}

// "ZAX" sets TCP and FORCE 1, "SIA IP" changes nothing, and any other protocol sets only FORCE 1.
void TdmMain::ApplyProtocolRule(int _Channel, const QString &_Protocol)
{
    // The ZAX protocol runs over TCP only; only SIA IP may leave the forced option off.
    if (_Protocol == QLatin1String("ZAX"))
        Property(Key("IPC", _Channel, "CFG.NP")).SetAsString(QStringLiteral("TCP"));
    if (_Protocol != QLatin1String("SIA IP"))
        Property(Key("IPC", _Channel, "CFG.FORCE")).SetAsInteger(1);
}

void TdmMain::ApplyOnlineModeRule(const QString &_Mode)
{
    if (_Mode == QLatin1String("GSM"))
        return;
    // Online mode needs a cloud server: the built-in one unless another is set.
    TMemField &address = Property(QStringLiteral("REM:IPR1.IP"));
    // Values already set are kept; only empty address and port fields take the built-in server.
    if (address.AsString().isEmpty())
        address.SetAsString(m_CloudServerAddress);
    TMemField &port = Property(QStringLiteral("REM:IPR1.PORT"));
    if (port.AsString().isEmpty())
        port.SetAsString(QString::fromLatin1(DefaultCloudServerPort));
}

bool TdmMain::ApplyTimeZone(int _Index)
{
    // An index that has no row returns false and sets nothing.
    const int row = m_TimeZones->FindRow({ QStringLiteral("ID") }, { _Index });
    if (row < 0)
        return false;
    const auto value
        = [&](const char *_Field) { return m_TimeZones->RowValue(row, QString::fromLatin1(_Field)).toInt(); };
    const auto rule = [&](const char *_Month, const char *_Day, const char *_DayOfWeek, const char *_Hour,
                          const char *_Minute, int _Bias) {
        // The order is month;day;day of week plus one;minutes of day;bias. For example, month 3,
        // day 5, day of week 0 at 2:00 with bias 60 gives "3;5;1;120;60".
        return QStringLiteral("%1;%2;%3;%4;%5")
            .arg(value(_Month))
            .arg(value(_Day))
            .arg(value(_DayOfWeek) + 1)
            .arg(value(_Hour) * 60 + value(_Minute))
            .arg(_Bias);
    };
    const int daylightBias = value("DLT_BIAS");
    // The sign is flipped, so a STD_BIAS of -60 is stored as 60.
    Property(QStringLiteral("SYS:DATE.TZ")).SetAsInteger(-value("STD_BIAS"));
    // Daylight saving is on only when there is both a daylight bias and a daylight month.
    Property(QStringLiteral("SYS:DATE.DLEN"))
        .SetAsInteger(daylightBias != 0 && value("DLT_MONTH") != 0 ? 1 : 0);
    // The two rules carry opposite biases. A DLT_BIAS of -60 gives 60 in DLSUM and -60 in DLWIN.
    Property(QStringLiteral("SYS:DATE.DLSUM"))
        .SetAsString(rule("DLT_MONTH", "DLT_DAY", "DLT_DAY_OF_WEEK", "DLT_HOUR", "DLT_MIN", -daylightBias));
    Property(QStringLiteral("SYS:DATE.DLWIN"))
        .SetAsString(rule("STD_MONTH", "STD_DAY", "STD_DAY_OF_WEEK", "STD_HOUR", "STD_MIN", daylightBias));
    return true;
}

QList<TMemField *> TdmMain::Companions(const QString &_Key) const
{
    QList<TMemField *> fields;
    // Tries the key with each of the three suffixes and returns only the fields that exist, so an
    // empty list means the key has no companion under those names.
    for (const QString &suffix : { ModuleProperties::DisplaySuffix, ModuleProperties::HexSuffix,
             ModuleProperties::MeasurementSuffix }) {
        if (TMemField *field = m_ModuleProperties->FindField(_Key + suffix))
            fields.append(field);
    }
    return fields;
}
