// The event tables, templates, voice slots and protected settings against the simulated
// default module over the USB link, with the real request engine and the main window's read
// and write chains: what the models show is what the module holds, before and after changes,
// after an imported-style write, and when the module sends rows it should not.
#include "Common/Localizer.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataSlotFixture.h"
#include "QStringPrinter.h"
#include "SimDefaultModule.h"
#include "SimDefaultTables.h"
#include "SimTables.h"

#include <QTemporaryDir>

#include <functional>

using namespace KonfexTest;

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// The connection manager as the configuration model sees it: the fixture's engine over a USB
// link that is up.
class TTestConnection final : public TModuleConnection
{
public:
    explicit TTestConnection(std::function<TDataSlot *()> _Slot)
        : m_Slot(std::move(_Slot))
    { }
    TDataSlot *DataSlot() const override { return m_Slot(); }
    bool Connected() const override { return true; }
    TConnectionMode ConnectionMode() const override { return cmUSB; }
    TModuleIdentification IsIdentifiedModuleType() const override { return miYes; }
    void SetEventsFollow(bool) override { }

private:
    std::function<TDataSlot *()> m_Slot;
};

// A module table and the model table that mirrors it, with the field identifying a record.
struct TMirror
{
    const char *Table;
    const char *Key;
    std::function<TMemData &()> Model;
};

class EventTablesAgainstModule : public DataSlotFixture
{
protected:
    void SetUp() override
    {
        DataSlotFixture::SetUp();
        m_Tables = TSimDefaultModule::Install(Module());
        // The module changes nothing without a login.
        Module().Execute(QStringLiteral("PROP => PERM:AP2=") + TSimDefaultModule::SuperAdminDigest());
        m_Paths.AppdataPath = m_Root.filePath(QStringLiteral("user"));
        m_Paths.CommonAppdataPath = m_Root.filePath(QStringLiteral("installation"));
        m_Paths.ExecutableFileName = QStringLiteral("konfex");
        m_Paths.LocalizationPath = m_Root.filePath(QStringLiteral("Localization"));
        m_Main = std::make_unique<TdmMain>(m_Paths, nullptr, &m_Localizer);
        m_Main->DataModuleCreate();
        m_Models = std::make_unique<TEventModels>(*m_Main, &m_Localizer);
        m_Main->Localize();
        m_Models->Localize();
        m_Main->DoAfterCreated();
        m_Main->SetConnection(&m_Connection);
        // As after the connect sequence: an identified module, its model re-created.
        Setting("UID_NEW").SetAsString(S(TSimDefaultModule::UID));
        m_Main->Init(false);
    }

    void TearDown() override
    {
        m_Models.reset();
        m_Main.reset();
        DataSlotFixture::TearDown();
    }

    TMemField &Setting(const char *_Name) const { return m_Main->Setting(QString::fromLatin1(_Name)); }
    int Status() const { return Setting("READ_WRITE_OPERATION_STATUS").AsInteger(); }
    TdmInEvents &InEvents() const { return m_Models->dmInEvents(); }
    TdmServiceEvents &ServiceEvents() const { return m_Models->dmServiceEvents(); }
    TdmUevCfg &UevCfg() const { return m_Models->dmUevCfg(); }
    TdmShemas &Shemas() const { return m_Models->dmShemas(); }
    TdmVoiceCaptions &Voices() const { return m_Models->dmVoiceCaptions(); }
    TdmAdminPermissions &Permissions() const { return m_Models->dmAdminPermissions(); }

    QList<TMirror> Mirrors() const
    {
        return {
            { "EVSCH", "name", [this]() -> TMemData & { return Shemas().mdShemas(); } },
            { "INEV", "uid", [this]() -> TMemData & { return InEvents().mdInEvents(); } },
            { "SRVEV", "uid", [this]() -> TMemData & { return ServiceEvents().mdServiceEvents(); } },
            { "UEVCFG", "uid", [this]() -> TMemData & { return UevCfg().mdUevCfg(); } },
            { "VFLIST", "name", [this]() -> TMemData & { return Voices().mdVoiceCaptions(); } },
            { "CFGACR", "uid", [this]() -> TMemData & { return Permissions().mdAdminPermissions(); } },
        };
    }

    // Runs one step of the main window's chain: the step starts at the odd _Status, runs at
    // _Status + 1 and has ended when the counter moves on; the counter it ends at.
    int RunStep(int _Status, const std::function<void()> &_Start)
    {
        Setting("READ_WRITE_OPERATION_STATUS").SetAsInteger(_Status);
        _Start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Status() != _Status + 1; }, 60000)) << "step " << _Status;
        QCoreApplication::processEvents();
        return Status();
    }

    // The read chain, step by step, as the main window runs it.
    void ReadAll()
    {
        Setting("READ_WRITE_OPERATION_TYPE").SetAsInteger(0);
        m_Main->SetReadWriteData(true);
        EXPECT_EQ(RunStep(1, [&] { m_Main->ReadModuleProperties(); }), 3);
        EXPECT_EQ(RunStep(3, [&] { Shemas().ReadShemas(); }), 5);
        EXPECT_EQ(RunStep(5, [&] { m_Main->ReadInputs(); }), 7);
        EXPECT_EQ(RunStep(7, [&] { ServiceEvents().ReadServiceEvents(); }), 9);
        EXPECT_EQ(RunStep(9, [&] { InEvents().ReadInEvents(); }), 11);
        EXPECT_EQ(RunStep(13, [&] { Voices().ReadVoiceCaptions(); }), 15);
        EXPECT_EQ(RunStep(15, [&] { Permissions().ReadAdminPermissions(); }), 17);
        EXPECT_EQ(RunStep(17, [&] { UevCfg().ReadUevCfg(); }), 19);
        // The operator list ends the read, whatever the module answers.
        EXPECT_EQ(RunStep(19, [&] { m_Models->dmGsmOperators().ReadGsmOperators(); }), 0);
        EXPECT_TRUE(Setting("ENABLE_WRITE").AsBoolean());
        Setting("READ_WRITE_OPERATION_TYPE").SetAsInteger(-1);
        m_Main->SetReadWriteData(false);
    }

    // The write chain, step by step, as the main window runs it.
    void WriteAll()
    {
        Setting("READ_WRITE_OPERATION_TYPE").SetAsInteger(1);
        m_Main->SetReadWriteData(true);
        const auto step = m_Main->Callback(&TdmMain::StepOperationStatusCallback);
        const auto reset = m_Main->Callback(&TdmMain::ResetOperationStatusCallback);
        EXPECT_EQ(RunStep(1, [&] { m_Main->ResetTables(); }), 3);
        // New and changed templates before the events, deleted ones after them.
        EXPECT_EQ(RunStep(3, [&] { Shemas().WriteShemas(wmNewAndMod); }), 5);
        EXPECT_EQ(RunStep(5,
                      [&] {
                          m_Main->WriteMemdata(
                              S("INCF"), S("ID"), S("WriteInputs"), m_Main->mdInputs(), step, reset);
                      }),
            7);
        EXPECT_EQ(RunStep(7, [&] { InEvents().WriteInEvents(); }), 9);
        EXPECT_EQ(RunStep(9, [&] { ServiceEvents().WriteServiceEvents(); }), 11);
        EXPECT_EQ(RunStep(13, [&] { Voices().WriteVoiceCaptions(); }), 15);
        EXPECT_EQ(RunStep(15, [&] { Permissions().WriteAdminPermissions(); }), 17);
        EXPECT_EQ(RunStep(17, [&] { UevCfg().WriteUevCfg(); }), 19);
        EXPECT_EQ(RunStep(19, [&] { Shemas().WriteShemas(wmDelete); }), 21);
        EXPECT_EQ(RunStep(21, [&] { m_Main->WriteModuleProperties(); }), 0);
        EXPECT_TRUE(Setting("ENABLE_WRITE").AsBoolean());
        Setting("READ_WRITE_OPERATION_TYPE").SetAsInteger(-1);
        m_Main->SetReadWriteData(false);
    }

    // Every record of the module table is in the model with the same values, and the other
    // way round; every model record is unchanged (nothing hidden is left either).
    void ExpectModuleEqualsModels()
    {
        for (const TMirror &mirror : Mirrors()) {
            SCOPED_TRACE(mirror.Table);
            TMemData &model = mirror.Model();
            const QString key = QString::fromLatin1(mirror.Key);
            QMap<QString, TSimRecord> module;
            for (const TSimRecord &record : m_Tables->Records(S(mirror.Table)))
                module.insert(record.Field(key), record);

            model.SetFiltered(false);
            QStringList modelKeys;
            for (int row = 0; row < model.RecordCount(); ++row) {
                EXPECT_EQ(model.RowValue(row, RecordFields::Status).toInt(), ssNone)
                    << model.RowText(row, key.toUpper()).toStdString();
                modelKeys << model.RowText(row, key.toUpper());
            }
            model.SetFiltered(true);
            QStringList moduleKeys = module.keys();
            std::sort(modelKeys.begin(), modelKeys.end());
            EXPECT_EQ(modelKeys, moduleKeys);

            for (int row = 0; row < model.RecordCount(); ++row) {
                const TSimRecord record = module.value(model.RowText(row, key.toUpper()));
                for (auto it = record.Fields.cbegin(); it != record.Fields.cend(); ++it) {
                    if (it.key() == QLatin1String("input")) // the module's own input name
                        continue;
                    EXPECT_EQ(model.RowText(row, it.key().toUpper()), it.value())
                        << record.Field(key).toStdString() << " " << it.key().toStdString();
                }
            }
        }
    }

    // The visible content of every mirrored model, field by field (for comparing two reads).
    QMap<QString, QStringList> Content() const
    {
        QMap<QString, QStringList> content;
        for (const TMirror &mirror : Mirrors()) {
            const TMemData &model = mirror.Model();
            QStringList rows;
            for (int row = 0; row < model.RecordCount(); ++row) {
                QStringList values;
                for (int field = 0; field < model.FieldCount(); ++field)
                    values << model.Field(field).Name() + QLatin1Char('=')
                            + model.RowValue(row, field).toString();
                rows << values.join(u'|');
            }
            rows.sort();
            content.insert(S(mirror.Table), rows);
        }
        return content;
    }

    // Edits the current record of an event model through its dialog operations.
    template <typename TModel> void Edit(TModel &_Model, const std::function<void(TMemData &)> &_Change)
    {
        ASSERT_TRUE(_Model.ModifyRecord());
        _Change(_Model.Memdata());
        ASSERT_TRUE(_Model.Validate(_Model.FillValidationArray(), {}).Ok());
        _Model.PostRecord(ssModified);
    }

    void SetProperty(const char *_Key, const QString &_Value)
    {
        TMemData &properties = m_Main->mdModuleProperties();
        properties.Edit();
        m_Main->Property(QString::fromLatin1(_Key)).SetAsString(_Value);
        properties.Post();
    }

    // Records of a model whose field _Field is set.
    static int CountSet(const TMemData &_Table, const char *_Field)
    {
        int count = 0;
        for (int row = 0; row < _Table.RecordCount(); ++row)
            count += _Table.RowValue(row, QString::fromLatin1(_Field)).toInt() != 0;
        return count;
    }

    std::shared_ptr<TSimTables> m_Tables;
    QTemporaryDir m_Root;
    TSettingsPaths m_Paths;
    TLocalizer m_Localizer;
    TTestConnection m_Connection { [this] { return m_Slot.get(); } };
    std::unique_ptr<TdmMain> m_Main;
    std::unique_ptr<TEventModels> m_Models;
};

TEST_F(EventTablesAgainstModule, AReadShowsWhatTheModuleHoldsAndASecondReadDoublesNothing)
{
    ReadAll();
    ExpectModuleEqualsModels();
    EXPECT_EQ(Shemas().mdShemas().RecordCount(), TSimDefaultTables::Templates().size());
    EXPECT_EQ(InEvents().mdIns().RecordCount(), TSimDefaultTables::Inputs().size());
    EXPECT_TRUE(Permissions().Switch(S("UC")));
    EXPECT_FALSE(Permissions().Switch(S("PIN1")));

    const QMap<QString, QStringList> first = Content();
    ReadAll();
    EXPECT_EQ(Content(), first);
    EXPECT_EQ(Shemas().mdShemas().RecordCount(), TSimDefaultTables::Templates().size());
}

TEST_F(EventTablesAgainstModule, ChangesAreWrittenAndReadBack)
{
    ReadAll();
    TMemData &inEvents = InEvents().mdInEvents();
    TMemData &serviceEvents = ServiceEvents().mdServiceEvents();
    TMemData &commands = UevCfg().mdUevCfg();
    TMemData &shemas = Shemas().mdShemas();

    // Templates: a new one; a changed one.
    ASSERT_TRUE(Shemas().CanAppendShema().Ok());
    Shemas().AppendShema();
    shemas.FieldByName(S("NAME")).SetAsString(S("UJ"));
    shemas.FieldByName(S("PR1_CHANNEL")).SetAsString(S("m2"));
    shemas.FieldByName(S("PR2_CHANNEL")).SetAsString(S("c1"));
    shemas.FieldByName(S("PR2_REQUIRED")).SetAsString(S("0"));
    ASSERT_TRUE(Shemas().ValidateShema({}).Ok());
    Shemas().PostShema(ssNew);
    ASSERT_TRUE(shemas.Locate(S("NAME"), S("SZERVIZ")));
    ASSERT_TRUE(Shemas().ModifyShema());
    shemas.FieldByName(S("PR3")).SetAsString(S("c2,0"));
    Shemas().PostShema(ssModified);

    // The template the input alarms use cannot go while they use it; pointed elsewhere, it can.
    ASSERT_TRUE(shemas.Locate(S("NAME"), S("RIASZTAS")));
    EXPECT_EQ(Shemas().CanDeleteShema().Constant, S("UsedShemaCanNotDelete"));
    EXPECT_FALSE(Shemas().DeleteShema());
    while (inEvents.Locate(S("SNAME"), S("RIASZTAS")))
        Edit(InEvents(), [](TMemData &_Table) { _Table.FieldByName(S("SNAME")).SetAsString(S("UJ")); });
    ASSERT_TRUE(shemas.Locate(S("NAME"), S("RIASZTAS")));
    EXPECT_TRUE(Shemas().DeleteShema());

    // Input events: a recovery for the panic button, a changed message, a deleted event.
    const TValidationArray inArray = InEvents().FillValidationArray();
    InEvents().AppendInEvents();
    inEvents.FieldByName(S("NAME")).SetAsString(S("Pánikgomb helyreállás"));
    inEvents.FieldByName(S("INID")).SetAsInteger(6);
    inEvents.FieldByName(S("CTYPE")).SetAsString(S("3"));
    inEvents.FieldByName(S("S1")).SetAsInteger(1);
    inEvents.FieldByName(S("RP1.DISPLAY")).SetAsString(S("pulse"));
    ASSERT_TRUE(InEvents().Validate(inArray, {}).Ok());
    InEvents().PostInEvent(ssNew);
    inEvents.SetRecNo(3);
    Edit(InEvents(), [](TMemData &_Table) { _Table.FieldByName(S("MSG")).SetAsString(S("Konyha: mozgás")); });
    inEvents.SetRecNo(2);
    InEvents().DeleteInEvent();

    // Service events: a recovery of the first output control, a change, a deletion.
    const TValidationArray serviceArray = ServiceEvents().FillValidationArray();
    ServiceEvents().AppendServiceEvents();
    serviceEvents.FieldByName(S("NAME")).SetAsString(S("Kimenet 1 vége"));
    serviceEvents.FieldByName(S("ETYPE")).SetAsString(S("MRS1"));
    serviceEvents.FieldByName(S("CTYPE")).SetAsString(S("3"));
    ASSERT_TRUE(ServiceEvents().Validate(serviceArray, {}).Ok());
    ServiceEvents().PostServiceEvent(ssNew);
    ASSERT_TRUE(serviceEvents.Locate(S("ETYPE"), S("MTC")));
    Edit(ServiceEvents(), [](TMemData &_Table) { _Table.FieldByName(S("EVQ")).SetAsString(S("0,1,")); });
    ASSERT_TRUE(serviceEvents.Locate(S("ETYPE"), S("OCL")));
    ServiceEvents().DeleteServiceEvent();

    // SMS commands: a new command, a changed one, a deleted one.
    const TValidationArray commandArray = UevCfg().FillValidationArray();
    UevCfg().AppendUevCfg();
    commands.FieldByName(S("NAME")).SetAsString(S("Állapot"));
    commands.FieldByName(S("CMD")).SetAsString(S("STATUS"));
    ASSERT_TRUE(UevCfg().Validate(commandArray, {}).Ok());
    UevCfg().PostUevCfg(ssNew);
    ASSERT_TRUE(commands.Locate(S("CMD"), S("KAPU")));
    Edit(UevCfg(), [](TMemData &_Table) { _Table.FieldByName(S("RP2")).SetAsString(S("mono, 5000")); });
    ASSERT_TRUE(commands.Locate(S("CMD"), S("OUT1 OFF")));
    UevCfg().DeleteUevCfg();

    // Destinations that several events use disappear: SMS number 2, e-mail address 1.
    ASSERT_GE(CountSet(inEvents, "S2"), 3);
    ASSERT_GE(CountSet(inEvents, "E1") + CountSet(serviceEvents, "E1"), 10);
    SetProperty("SMSC2:CFG.PHNR", QString());
    SetProperty("EMAIL1:CFG.ADDR", QString());
    for (TdmEventTable *table : m_Models->EventTables()) {
        EXPECT_EQ(CountSet(table->Memdata(), "S2"), 0) << table->ModuleTable().toStdString();
        EXPECT_EQ(CountSet(table->Memdata(), "E1"), 0) << table->ModuleTable().toStdString();
    }

    // A voice caption, and the protected settings: PIN on, user code off.
    TMemData &voices = Voices().mdVoiceCaptions();
    ASSERT_TRUE(voices.Locate(S("NAME"), S("5")));
    ASSERT_TRUE(Voices().ModifyVoiceCaption());
    voices.FieldByName(S("CAPTION")).SetAsString(S("Garázs"));
    ASSERT_TRUE(Voices().ValidateVoiceCaption().Ok());
    Voices().PostVoiceCaptions(ssModified);
    ASSERT_TRUE(Permissions().SetSwitch(S("PIN1"), true));
    ASSERT_TRUE(Permissions().SetSwitch(S("UC"), false));

    Module().ClearCommandHistory();
    WriteAll();
    ExpectModuleEqualsModels();
    EXPECT_EQ(m_Tables->Records(S("CFGACR")).size(), 3);
    // The template went only after no event named it any more.
    const QStringList history = Module().CommandHistory();
    qsizetype lastEventChange = -1;
    qsizetype templateDeletion = -1;
    for (qsizetype i = 0; i < history.size(); ++i) {
        if (history.at(i).startsWith(QLatin1String("INEV::")))
            lastEventChange = i;
        if (history.at(i).startsWith(QLatin1String("EVSCH::<name=RIASZTAS>")))
            templateDeletion = i;
    }
    EXPECT_GT(lastEventChange, 0);
    EXPECT_GT(templateDeletion, lastEventChange);

    const QMap<QString, QStringList> written = Content();
    ReadAll();
    EXPECT_EQ(Content(), written);
    ExpectModuleEqualsModels();
    EXPECT_TRUE(Permissions().Switch(S("PIN1")));
    EXPECT_FALSE(Permissions().Switch(S("UC")));
    EXPECT_TRUE(inEvents.Locate(S("NAME"), S("Pánikgomb helyreállás")));
    EXPECT_EQ(inEvents.FieldByName(S("RP1")).AsString(), S("pulse, 10 100 1 5"));
    EXPECT_FALSE(shemas.Locate(S("NAME"), S("RIASZTAS")));
}

TEST_F(EventTablesAgainstModule, AnImportedStyleWriteLeavesExactlyTheModelsRecords)
{
    ReadAll();
    // The module holds records the model does not (as when a configuration file of another
    // module is loaded): they must be gone after the write.
    QList<TSimRecord> extra = m_Tables->Records(S("UEVCFG"));
    TSimRecord stray = extra.first();
    stray.Index = -1;
    stray.Fields[S("uid")] = S("0123456789");
    stray.Fields[S("cmd")] = S("STRAY");
    extra << stray;
    m_Tables->SetRecords(S("UEVCFG"), extra);
    m_Tables->SetRecords(S("CFGACR"), {});

    // And the model has unsaved edits of every kind, as a loaded file would leave them.
    TMemData &inEvents = InEvents().mdInEvents();
    inEvents.First();
    InEvents().DeleteInEvent();
    InEvents().AppendInEvents();
    inEvents.FieldByName(S("NAME")).SetAsString(S("Új esemény"));
    inEvents.FieldByName(S("INID")).SetAsInteger(5);
    inEvents.FieldByName(S("CTYPE")).SetAsString(S("3"));
    InEvents().PostInEvent(ssNew);
    ServiceEvents().mdServiceEvents().SetRecNo(4);
    Edit(ServiceEvents(), [](TMemData &_Table) { _Table.FieldByName(S("MSG")).SetAsString(S("módosítva")); });
    Setting("IMPORT").SetAsBoolean(true);

    Module().ClearCommandHistory();
    WriteAll();
    EXPECT_EQ(Sent(S("::RESET")), 7);
    EXPECT_EQ(Sent(S("::{<DEL>}")), 0); // after the reset nothing is deleted one by one
    EXPECT_FALSE(Setting("IMPORT").AsBoolean());
    ExpectModuleEqualsModels();
    EXPECT_EQ(m_Tables->Records(S("UEVCFG")).size(), TSimDefaultTables::SmsCommands().size());
    EXPECT_EQ(m_Tables->Records(S("CFGACR")).size(), TSimDefaultTables::ProtectedSettings().size());
    EXPECT_EQ(m_Tables->Records(S("INEV")).size(), TSimDefaultTables::InputEvents().size());
}

TEST_F(EventTablesAgainstModule, RowsTheModuleShouldNeverSendAreSkipped)
{
    // A message with a ">" breaks its row's brackets; an unknown service event type; a
    // recovery type the program does not know; a command without its record identifier.
    QList<TSimRecord> inputEvents = TSimDefaultTables::InputEvents();
    inputEvents[1].Fields[S("msg")] = S("a > b");
    m_Tables->SetRecords(S("INEV"), inputEvents);
    QList<TSimRecord> serviceEvents = TSimDefaultTables::ServiceEvents();
    serviceEvents[2].Fields[S("etype")] = S("XYZ");
    serviceEvents[5].Fields[S("ctype")] = S("7");
    m_Tables->SetRecords(S("SRVEV"), serviceEvents);
    QList<TSimRecord> commands = TSimDefaultTables::SmsCommands();
    commands[0].Fields[S("uid")] = QString();
    m_Tables->SetRecords(S("UEVCFG"), commands);

    ReadAll();
    EXPECT_EQ(InEvents().mdInEvents().RecordCount(), inputEvents.size() - 1);
    EXPECT_EQ(ServiceEvents().mdServiceEvents().RecordCount(), serviceEvents.size() - 2);
    EXPECT_EQ(UevCfg().mdUevCfg().RecordCount(), commands.size() - 1);
    EXPECT_EQ(m_Log.Matching(S("Row skipped")).size(), 4);
    // The rows after a bad one are there.
    EXPECT_TRUE(InEvents().mdInEvents().Locate(S("UID"), inputEvents.last().Field(S("uid"))));
    EXPECT_TRUE(ServiceEvents().mdServiceEvents().Locate(S("UID"), serviceEvents.last().Field(S("uid"))));
}

} // namespace
