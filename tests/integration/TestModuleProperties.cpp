// The module property model against the simulated default module over the USB link, with
// the real request engine: reading the whole configuration, writing changes, imports, locks,
// values that are refused, the table write and the module commands.
#include "Common/Localizer.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleProperties.h"
#include "DataModules/PropertyConversions.h"
#include "DataSlotFixture.h"
#include "SimDefaultModule.h"
#include "SimTables.h"

#include <QTemporaryDir>

using namespace KonfexTest;

namespace {

// Decodes the literal as UTF-8, so accented test values such as "Éjjeliőr" keep their characters
// when compared with what the simulated module stores.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// The connection manager as the configuration model sees it: the fixture's engine, a USB
// link that is up, a module of the program's version.
class TTestConnection final : public TModuleConnection
{
public:
    // Keeps a function rather than a slot pointer, so each DataSlot() call returns whatever slot
    // the fixture holds at that moment, not one captured when this member was built.
    explicit TTestConnection(std::function<TDataSlot *()> _Slot)
        : m_Slot(std::move(_Slot))
    { }
    TDataSlot *DataSlot() const override { return m_Slot(); }
    bool Connected() const override { return true; }
    TConnectionMode ConnectionMode() const override { return cmUSB; }
    TModuleIdentification IsIdentifiedModuleType() const override { return miYes; }
    // Accepts and ignores the request, so nothing in this fake reacts when the model asks for
    // events to follow.
    void SetEventsFollow(bool) override { }

private:
    std::function<TDataSlot *()> m_Slot;
};

// Installs the simulated module, logs in, builds the main data module on temporary paths and
// collects its user messages. Each test then sets READ_WRITE_OPERATION_STATUS to the value the
// preceding step of the main window's chain would leave, and calls the step under test.
class PropertyModel : public DataSlotFixture
{
protected:
    void SetUp() override
    {
        DataSlotFixture::SetUp();
        // The returned tables are kept so a test can inspect the module's own records after a
        // table write, as the INCF check does.
        m_Tables = TSimDefaultModule::Install(Module());
        // The module changes nothing without a login.
        Module().Execute(QStringLiteral("PROP => PERM:AP2=") + TSimDefaultModule::SuperAdminDigest());
        // All settings paths lie under m_Root, a QTemporaryDir that is removed with the fixture,
        // so files written by one test never reach another.
        m_Paths.AppdataPath = m_Root.filePath(QStringLiteral("user"));
        m_Paths.CommonAppdataPath = m_Root.filePath(QStringLiteral("installation"));
        m_Paths.ExecutableFileName = QStringLiteral("konfex");
        m_Paths.LocalizationPath = m_Root.filePath(QStringLiteral("Localization"));
        m_Main = std::make_unique<TdmMain>(m_Paths, nullptr, &m_Localizer);
        // With '.' as the separator, the read test expects TSTR:CFG.TS.DISPLAY to read "06.30".
        m_Main->SetTimeSeparator(u'.');
        m_Main->DataModuleCreate();
        m_Main->DoAfterCreated();
        m_Main->SetConnection(&m_Connection);
        // Every message the model would show the user is appended here, so tests can compare exact
        // localized texts such as WritingFailure.
        QObject::connect(m_Main.get(), &TdmMain::MessageRequested,
            [this](TMessageType, const QString &_Text) { m_Messages << _Text; });
    }

    void TearDown() override
    {
        // The model reaches the slot through m_Connection, so it is destroyed before the base
        // fixture tears its own state down.
        m_Main.reset();
        DataSlotFixture::TearDown();
    }

    TMemField &P(const char *_Key) const { return m_Main->Property(QString::fromLatin1(_Key)); }
    TMemField &Setting(const char *_Name) const { return m_Main->Setting(QString::fromLatin1(_Name)); }
    // The step counter of the read/write chain; the helpers below wait on it.
    int Status() const { return Setting("READ_WRITE_OPERATION_STATUS").AsInteger(); }

    // Waits on the main thread (callbacks arrive there) until the step counter leaves _Running.
    bool WaitWhileStatus(int _Running)
    {
        // Polls with event processing for up to 30 seconds; the extra processEvents lets callbacks
        // queued right after the change run before the caller inspects the result.
        const bool done = QTest::qWaitFor([&] { return Status() != _Running; }, 30000);
        QCoreApplication::processEvents();
        return done;
    }

    // The read step of the main window's chain: 1 → 2 while reading, 3 when done, 0 on failure.
    bool Read()
    {
        // Starts from 1 as if the previous step had finished; only an end state of 3 counts as
        // success, so a read that fails and drops to 0 makes Read() false.
        Setting("READ_WRITE_OPERATION_STATUS").SetAsInteger(1);
        m_Main->ReadModuleProperties();
        return WaitWhileStatus(2) && Status() == 3;
    }

    // The last step of the write chain: 19 → 20 while writing, 0 when done.
    bool Write()
    {
        // Cleared first so PropertyWrites() and history checks see only this write's commands.
        Module().ClearCommandHistory();
        Setting("READ_WRITE_OPERATION_STATUS").SetAsInteger(19);
        m_Main->WriteModuleProperties();
        // Status 0 alone does not show success, because a refused write also ends at 0; the caller
        // also requires ENABLE_WRITE to be on.
        return WaitWhileStatus(20) && Status() == 0 && Setting("ENABLE_WRITE").AsBoolean();
    }

    QStringList PropertyWrites()
    {
        QStringList writes;
        for (const QString &line : Module().CommandHistory()) {
            // Counts only property assignments: the search for '=' starts at index 8, past the
            // "=>" of the "PROP => " prefix, so "PROP => IPC2:CFG.LFQ=45000" is counted and a bare
            // "PROP => IPC2:CFG.LFQ" is not.
            if (line.startsWith(QLatin1String("PROP => ")) && line.indexOf(u'=', 8) >= 0)
                writes << line;
        }
        return writes;
    }

    // Counts the fields tagged TagProperty; locked fields carry TagLocked or higher and are not
    // counted, so the import tests expect exactly this many writes.
    int WrittenFieldCount() const
    {
        int count = 0;
        const TMemData &properties = m_Main->mdModuleProperties();
        for (int index = 0; index < properties.FieldCount(); ++index)
            count += properties.Field(index).Tag() == ModuleProperties::TagProperty ? 1 : 0;
        return count;
    }

    // Reads the module's lock list as the connect sequence's last step does.
    void ReadLocks()
    {
        TJob job;
        job.JobType = jtFcfgChecking;
        job.SilentMode = true;
        job.ForcedCallback = true;
        // The callback captures this local by reference; waiting on it below keeps the helper from
        // returning before the callback has run.
        bool done = false;
        job.CallbackProcedure = [&] {
            m_Main->GetLockSuccess();
            done = true;
        };
        // A failed ASSERT here ends only this helper; the caller's following ASSERT on LOCKED then
        // stops the test.
        ASSERT_TRUE(m_Main->StartJob(job));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    }

    std::shared_ptr<TSimTables> m_Tables;
    QTemporaryDir m_Root;
    TSettingsPaths m_Paths;
    TLocalizer m_Localizer;
    // The lambda defers the lookup of the fixture's slot to each call.
    TTestConnection m_Connection { [this] { return m_Slot.get(); } };
    std::unique_ptr<TdmMain> m_Main;
    QStringList m_Messages;
};

TEST_F(PropertyModel, ReadsTheWholeConfigurationIntoTheRecord)
{
    ASSERT_TRUE(Read());
    EXPECT_TRUE(Setting("ENABLE_WRITE").AsBoolean());

    // Every key of the module has its field, and every field that is not ours is a key of it.
    QStringList ownFields;
    const TMemData &properties = m_Main->mdModuleProperties();
    for (int index = 0; index < properties.FieldCount(); ++index) {
        // Fields for which IsDisplayField is false must be exactly the module's configuration
        // keys; sorting both lists makes the comparison ignore order.
        if (!ModuleProperties::IsDisplayField(properties.Field(index).Name()))
            ownFields << properties.Field(index).Name();
    }
    QStringList moduleKeys = TSimDefaultModule::ConfigurationKeys();
    moduleKeys.sort();
    ownFields.sort();
    EXPECT_EQ(ownFields, moduleKeys);

    // Each default is compared as a number or as text according to its kind, and a failure prints
    // the key.
    for (const TSimDefaultModule::TPropertyDefault &entry : TSimDefaultModule::PropertyDefaults()) {
        const TMemField &field = m_Main->Property(entry.Key);
        if (entry.Kind == TSimDefaultModule::TKind::Integer)
            EXPECT_EQ(field.AsInteger(), entry.Value.toInt()) << entry.Key.toStdString();
        else
            EXPECT_EQ(field.AsString(), entry.Value) << entry.Key.toStdString();
    }

    // Companion fields derived from the raw values: LFQ is shown divided by 1000 (the write test
    // turns a display of 45 into LFQ=45000), protected PIN and passwords are shown as plain text,
    // and an absent value is expected as a null QVariant.
    const std::pair<const char *, QVariant> companions[] = {
        { "IPC1:CFG.LFQ.DISPLAY", 60.0 },
        { "IPC2:CFG.LFQ.DISPLAY", 90.0 },
        { "IPC3:CFG.LFQ.DISPLAY", 120.0 },
        { "GPRS:APN1.PIN.DISPLAY", S(TSimDefaultModule::SimPin) },
        { "APPID1:CFG.PW.DISPLAY", S(TSimDefaultModule::PushPassword1) },
        { "APPID2:CFG.PW.DISPLAY", S(TSimDefaultModule::PushPassword2) },
        { "APPID3:CFG.PW.DISPLAY", QString() },
        { "CAM1:CFG.URL.DISPLAY", S("http://192.168.1.64/ISAPI/Streaming/channels/101/picture") },
        { "CAM2:CFG.URL.DISPLAY", QString() },
        { "IPC:CFG.DID.HEX", S("1A2B") },
        { "IPC:CFG.SID.HEX", S("123") },
        { "TSTR:CFG.TS.DISPLAY", S("06.30") },
        { "ERR:CFG.P1L.DISPLAY", 11.5 },
        { "GSM:CONF.OCL.DISPLAY", 10 },
        { "GSM:CONF.SLM.DISPLAY", QVariant() },
        { "MLC:CFG.LIMA2.DISPLAY", 12 },
        { "MLC:CFG.TRUA.DISPLAY", 10 },
    };
    for (const auto &[key, value] : companions)
        EXPECT_EQ(P(key).Value(), value) << key;
    // What was read is the snapshot: an immediate write has nothing to send.
    EXPECT_EQ(m_Main->PropertiesToWrite(), QStringList());
}

TEST_F(PropertyModel, WriteSendsExactlyTheChangedProperties)
{
    ASSERT_TRUE(Read());
    P("SMSC4:CFG.NAME").SetAsString(S("Éjjeliőr"));
    P("IPC2:CFG.LFQ.DISPLAY").SetAsFloat(45);
    P("GPRS:APN1.PIN.DISPLAY").SetAsString(S("2580"));
    ASSERT_TRUE(Write());

    const QStringList writes = PropertyWrites();
    ASSERT_EQ(writes.size(), 3) << writes.join(u'\n').toStdString();
    // In the record's field order.
    EXPECT_EQ(writes[0], S("PROP => IPC2:CFG.LFQ=45000"));
    EXPECT_EQ(writes[1], S("PROP => SMSC4:CFG.NAME=Éjjeliőr"));
    // The PIN is sent encrypted, so only the key is checked here; its plain value is checked by
    // decrypting the module's copy below.
    EXPECT_TRUE(writes[2].startsWith(S("PROP => GPRS:APN1.PIN=")));
    EXPECT_EQ(Module().Property(S("SMSC4:CFG.NAME")), S("Éjjeliőr"));
    EXPECT_EQ(Module().Property(S("IPC2:CFG.LFQ")), S("45000"));
    EXPECT_EQ(
        PropertyConversions::DecryptProtected(Module().Property(S("GPRS:APN1.PIN")).value_or(QString())),
        S("2580"));

    // The write became the snapshot: writing again sends nothing.
    ASSERT_TRUE(Write());
    // Write() clears the history first, so an empty history means no command of any kind was sent.
    EXPECT_EQ(Module().CommandHistory(), QStringList());
}

TEST_F(PropertyModel, ImportedConfigurationWritesEveryProperty)
{
    ASSERT_TRUE(Read());
    Setting("IMPORT").SetAsBoolean(true);
    // With IMPORT set, every TagProperty field is written, not just the changed ones.
    ASSERT_TRUE(Write());
    const QStringList writes = PropertyWrites();
    EXPECT_EQ(writes.size(), WrittenFieldCount());
    // SYS:ID.SIM1 and every derived .DISPLAY field stay out of an imported write.
    EXPECT_TRUE(writes.filter(QStringLiteral("SYS:ID.SIM1")).isEmpty());
    EXPECT_TRUE(writes.filter(QStringLiteral(".DISPLAY")).isEmpty());
    // An import does not carry the voice settings over.
    EXPECT_EQ(Module().Property(S("GVOICE:CFG.NVM")), S("0"));
    // The import flag is cleared once the write succeeds.
    EXPECT_FALSE(Setting("IMPORT").AsBoolean());
}

TEST_F(PropertyModel, LockedPropertiesAreNeitherFilledNorWritten)
{
    TSimDefaultModule::SetFactoryLocked(Module(), true);
    // Fills the locked fields from the module's lock list before any read.
    ReadLocks();
    ASSERT_TRUE(Setting("LOCKED").AsBoolean());
    for (const QString &key : TSimDefaultModule::LockedKeys())
        EXPECT_GE(m_Main->Property(key).Tag(), ModuleProperties::TagLocked) << key.toStdString();
    EXPECT_EQ(P("IPC:CFG.DID.HEX").Tag(), ModuleProperties::TagLocked);
    EXPECT_EQ(P("IPC1:CFG.PORT").AsInteger(), 3333);

    // A later read leaves the locked values as the lock list gave them.
    Module().SetProperty(S("IPC1:CFG.PORT"), S("9999"));
    Module().SetProperty(S("IPC2:CFG.PORT"), S("9998"));
    ASSERT_TRUE(Read());
    EXPECT_EQ(P("IPC1:CFG.PORT").AsInteger(), 3333);
    EXPECT_EQ(P("IPC2:CFG.PORT").AsInteger(), 9998);

    // Not even an import writes them (the module would refuse them and fail the write).
    Setting("IMPORT").SetAsBoolean(true);
    ASSERT_TRUE(Write());
    const QStringList writes = PropertyWrites();
    // Even an import writes only TagProperty fields, so no locked key may appear among the writes.
    EXPECT_EQ(writes.size(), WrittenFieldCount());
    for (const QString &key : TSimDefaultModule::LockedKeys())
        EXPECT_TRUE(writes.filter(QStringLiteral("PROP => ") + key + QLatin1Char('=')).isEmpty())
            << key.toStdString();
}

TEST_F(PropertyModel, BadValuesFromTheModuleAreSkipped)
{
    // A non-numeric port, an empty frequency, an unknown key and a name containing angle brackets;
    // the read must still succeed as a whole.
    Module().SetProperty(S("IPC2:CFG.PORT"), S("abc"));
    Module().SetProperty(S("IPC3:CFG.LFQ"), QString());
    Module().SetProperty(S("IPC1:CFG.XYZ"), S("1"));
    Module().SetProperty(S("IPC1:CFG.NAME"), S("Ház<1>"));
    ASSERT_TRUE(Read());
    // The unparsable "abc" is skipped, so the field keeps 3333, and the other values of the same
    // record are still read.
    EXPECT_EQ(P("IPC2:CFG.PORT").AsInteger(), 3333);
    EXPECT_EQ(P("IPC2:CFG.NAME").AsString(), S("Tartalék vevő"));
    // An empty raw value leaves both the raw field and its display companion null.
    EXPECT_TRUE(P("IPC3:CFG.LFQ").IsNull());
    EXPECT_TRUE(P("IPC3:CFG.LFQ.DISPLAY").IsNull());
    // The reply grammar drops every ">": the value arrives without it.
    EXPECT_EQ(P("IPC1:CFG.NAME").AsString(), S("Ház<1"));
    // The skipped value is logged with its key and value.
    EXPECT_FALSE(m_Log.Matching(S("Key = IPC2:CFG.PORT, value = abc")).isEmpty());
}

TEST_F(PropertyModel, ValuesThatWouldBecomeCommandsAreRefused)
{
    ASSERT_TRUE(Read());
    const QString refusal = m_Localizer.Text(u"WritingFailure");
    // Carriage return, line feed and the 0x03 byte could split or end a command line, so any of
    // them must refuse the whole write.
    for (const QString &value : { S("Anna\rIPC1:CFG.IP=6.6.6.6"), S("Anna\nx"), S("Anna\x03x") }) {
        m_Messages.clear();
        Module().ClearCommandHistory();
        P("SMSC2:CFG.NAME").SetAsString(value);
        Setting("READ_WRITE_OPERATION_STATUS").SetAsInteger(19);
        m_Main->WriteModuleProperties();
        // The chain is reset to 0 at once, with exactly one localized refusal and no command sent.
        EXPECT_EQ(Status(), 0);
        EXPECT_EQ(m_Messages, QStringList({ refusal }));
        EXPECT_TRUE(Module().CommandHistory().isEmpty());
    }
    // The address the carriage-return payload tried to set is still the module's original value.
    EXPECT_EQ(Module().Property(S("IPC1:CFG.IP")), S("81.182.40.17"));

    // The same for a record table: nothing of the table goes out.
    Setting("READ_WRITE_OPERATION_STATUS").SetAsInteger(5);
    m_Main->ReadInputs();
    ASSERT_TRUE(WaitWhileStatus(6));
    ASSERT_EQ(Status(), 7);
    TMemData &inputs = m_Main->mdInputs();
    ASSERT_TRUE(inputs.Locate(QStringLiteral("ID"), QStringLiteral("IN2")));
    m_Main->ModifyInput();
    inputs.FieldByName(QStringLiteral("POL")).SetAsString(S("NC"));
    m_Main->PostInput(ssModified);
    ASSERT_TRUE(inputs.Locate(QStringLiteral("ID"), QStringLiteral("IN3")));
    m_Main->ModifyInput();
    // IN2 carries a valid change; IN3's name holds "><pol=NC", which must make the whole table
    // refused.
    inputs.FieldByName(QStringLiteral("NAME")).SetAsString(S("a><pol=NC"));
    m_Main->PostInput(ssModified);
    m_Messages.clear();
    Module().ClearCommandHistory();
    bool failed = false;
    EXPECT_FALSE(
        m_Main->WriteMemdata(S("INCF"), S("ID"), S("WriteInputs"), inputs, {}, [&] { failed = true; }));
    EXPECT_TRUE(failed);
    EXPECT_EQ(m_Messages, QStringList({ refusal }));
    EXPECT_TRUE(Module().CommandHistory().isEmpty());
    // The log names the offending field and the record's ID.
    EXPECT_FALSE(m_Log.Matching(S("The value of NAME in the record ID = IN3")).isEmpty());
}

TEST_F(PropertyModel, OverLongEncodedValuesAreRefusedNotTruncated)
{
    ASSERT_TRUE(Read());
    const QString password = P("APPID1:CFG.PW").AsString();
    // Values whose encoded form would be too long throw at assignment instead of being cut; the
    // second one is 160 characters of 'ő', each two bytes in UTF-8.
    EXPECT_THROW(P("APPID1:CFG.PW.DISPLAY").SetAsString(S("a-much-too-long-password")), EPropertyValueError);
    EXPECT_THROW(P("CAM1:CFG.URL.DISPLAY").SetAsString(QStringLiteral("http://x/") + QString(160, u'ő')),
        EPropertyValueError);
    // The refused assignment leaves the raw protected field untouched, so the following write has
    // nothing to send.
    EXPECT_EQ(P("APPID1:CFG.PW").AsString(), password);
    ASSERT_TRUE(Write());
    EXPECT_EQ(Module().CommandHistory(), QStringList());
    EXPECT_EQ(
        PropertyConversions::DecryptProtected(Module().Property(S("APPID1:CFG.PW")).value_or(QString())),
        S(TSimDefaultModule::PushPassword1));
}

TEST_F(PropertyModel, TableWriteAddsModifiesAndDeletesRecords)
{
    Setting("READ_WRITE_OPERATION_STATUS").SetAsInteger(5);
    m_Main->ReadInputs();
    ASSERT_TRUE(WaitWhileStatus(6));
    TMemData &inputs = m_Main->mdInputs();
    // The simulated INCF table starts with six records.
    ASSERT_EQ(inputs.RecordCount(), 6);

    ASSERT_TRUE(inputs.Locate(QStringLiteral("ID"), QStringLiteral("IN2")));
    m_Main->ModifyInput();
    inputs.FieldByName(QStringLiteral("POL")).SetAsString(S("NC"));
    m_Main->PostInput(ssModified);
    ASSERT_TRUE(inputs.Locate(QStringLiteral("ID"), QStringLiteral("IN6")));
    m_Main->ModifyInput();
    // A deleted record stays in the table with state ssDeleted until the write.
    m_Main->PostInput(ssDeleted);
    inputs.Append();
    inputs.FieldByName(QStringLiteral("ID")).SetAsString(S("IN7"));
    inputs.FieldByName(QStringLiteral("POL")).SetAsString(S("NO"));
    inputs.FieldByName(QStringLiteral("NAME")).SetAsString(S("Garázs"));
    m_Main->PostInput(ssNew);
    // Six records less the deleted IN6 plus the new IN7 still gives 6.
    EXPECT_EQ(m_Main->GetMemdataRecordCount(inputs), 6);

    Module().ClearCommandHistory();
    Setting("READ_WRITE_OPERATION_STATUS").SetAsInteger(5);
    ASSERT_TRUE(m_Main->WriteMemdata(S("INCF"), S("ID"), S("WriteInputs"), inputs,
        m_Main->Callback(&TdmMain::StepOperationStatusCallback),
        m_Main->Callback(&TdmMain::ResetOperationStatusCallback)));
    // The step callback moves the chain on; the write is expected to end at 7.
    ASSERT_TRUE(WaitWhileStatus(6));
    EXPECT_EQ(Status(), 7);
    // Three commands, matching the three changed records IN2, IN6 and IN7.
    EXPECT_EQ(Module().CommandHistory().size(), 3);

    QMap<QString, QString> polarity;
    for (const TSimRecord &record : m_Tables->Records(S("INCF")))
        polarity.insert(record.Field(S("id")), record.Field(S("pol")));
    EXPECT_EQ(polarity.value(S("IN2")), S("NC"));
    EXPECT_FALSE(polarity.contains(S("IN6")));
    EXPECT_EQ(polarity.value(S("IN7")), S("NO"));

    // After the whole write the change states are forgotten.
    m_Main->SuccessWriteOperationStatusCallback();
    // Unfiltering shows every row, so the count of 6 proves IN6 was removed, not just hidden, and
    // each remaining row is back at ssNone.
    inputs.SetFiltered(false);
    EXPECT_EQ(inputs.RecordCount(), 6);
    for (int row = 0; row < inputs.RecordCount(); ++row)
        EXPECT_EQ(inputs.RowValue(row, RecordFields::Status).toInt(), int(ssNone));
}

TEST_F(PropertyModel, ModuleCommandsAndTheirOutcomes)
{
    m_Main->SendTestMessage();
    m_Main->StopAlarm();
    EXPECT_TRUE(WaitForIdle());
    // Sent() counts matching commands; each command goes out exactly once.
    EXPECT_EQ(Sent(S("PROP => Kestrel:TESTR=1")), 1);
    EXPECT_EQ(Sent(S("PROP => Kestrel:ASTOP=1")), 1);

    // The clock: nothing to say when it worked, a message when the module refused it.
    m_Main->SyncTime(S("2026.12.12 22:13:27"));
    EXPECT_TRUE(WaitForIdle());
    EXPECT_EQ(Sent(S("PROP => DateTime:NowStr=2026.12.12 22:13:27")), 1);
    EXPECT_TRUE(m_Messages.isEmpty());
    // Makes the module refuse the next commands starting with this prefix, so the second clock
    // sync fails.
    Module().FailNextCommands(S("PROP => DateTime"));
    m_Main->SyncTime(S("2026.12.12 22:13:28"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Messages.isEmpty(); }, 20000));
    EXPECT_EQ(m_Messages, QStringList({ m_Localizer.Text(u"SyncTimeFailedFailed") }));

    // A locked module refuses the factory reset: the model stays valid for the next connect.
    Setting("ENABLE_WRITE").SetAsBoolean(true);
    TSimDefaultModule::SetFactoryLocked(Module(), true);
    m_Main->FactoryResestModule();
    // The reset flag is raised and writing disabled at once, before the module answers.
    EXPECT_TRUE(Setting("ON_FACTORY_RESET").AsBoolean());
    EXPECT_FALSE(Setting("ENABLE_WRITE").AsBoolean());
    // On refusal the flag clears, writing is enabled again and the slot reports an error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Setting("ON_FACTORY_RESET").AsBoolean(); }, 20000));
    EXPECT_TRUE(Setting("ENABLE_WRITE").AsBoolean());
    EXPECT_EQ(m_Slot->MessageType(), mtError);

    // Unlocked, the reset goes through and the next identification renews the model.
    TSimDefaultModule::SetFactoryLocked(Module(), false);
    m_Main->FactoryResestModule();
    // A reset the module accepts leaves the flag set and writing disabled until the next
    // identification renews the model.
    EXPECT_TRUE(WaitForIdle());
    EXPECT_TRUE(Setting("ON_FACTORY_RESET").AsBoolean());
    EXPECT_FALSE(Setting("ENABLE_WRITE").AsBoolean());
}

} // namespace
