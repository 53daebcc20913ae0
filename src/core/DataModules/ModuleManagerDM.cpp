/*
 * Keeps in-memory copies of the registry's modules, servers and three server configuration tables,
 * derives per-connection-mode lists of servers and modules from them, and turns a module into
 * connection settings and back. Every write goes to TModuleDatabase first and only then to the
 * in-memory table, so a throwing write leaves the edit open for a retry or a cancel. m_Operation
 * records what the pending edit is, and m_ConfigUid is the filter of all three configuration
 * tables, moved by FollowServer to the focused server's UID_SERVER_CONFIG. m_CanScroll stops the
 * lookups from moving that filter while tables are closed or a server is cloned, and Refresh
 * reloads everything and rebuilds the lists through Localize.
 */
#include "ModuleManagerDM.h"

#include "Common/AES.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DBHelper.h"
#include "MemData.h"
#include "SettingsDM.h"
#include "QivNext/QivNextClient.h"

#include <QEventLoop>
#include <QTimer>

#include <QScopeGuard>

// The four server types the module manager shows; the servers filter lets through only rows whose
// UID_SERVER_TYPE is one of them.
const QStringList TdmModuleManager::ServerTypes
    = { TModuleDatabase::CloudServerType, TModuleDatabase::NivoMonServerType,
          TModuleDatabase::QivNextServerType, TModuleDatabase::NetworkServerType };

namespace {

// A column of a registry table as the in-memory table keeps it.
struct TColumn
{
    const char *Name;
    TFieldType Type;
    // Text length of a string field; 0 for the integer columns.
    int Size;
};

// The stored columns, in the tables' own order; only these are written.
const TColumn c_ModuleColumns[] = {
    { "UID", ftString, 10 },
    { "NAME", ftString, 50 },
    { "COMMENT", ftString, 255 },
    { "UID_MODULE_TYPE", ftString, 10 },
    { "UID_SERVER", ftString, 10 },
    { "IDENTIFIER", ftString, 50 },
    { "USER_NAME", ftString, 50 },
    { "PASSWORD", ftString, 50 },
    { "ICCID", ftString, 20 },
    { "PHONE_NUMER", ftString, 30 },
    { "ICCID2", ftString, 20 },
    { "PHONE_NUMER2", ftString, 30 },
    { "MAC_IDENTIFIER", ftString, 50 },
    { "PROTOCOL", ftInteger, 0 },
};
const TColumn c_ServerColumns[] = {
    { "UID", ftString, 10 },
    { "NAME", ftString, 50 },
    { "UID_SERVER_TYPE", ftString, 10 },
    { "BUILT_IN", ftInteger, 0 },
    { "UID_SERVER_CONFIG", ftString, 10 },
    { "COMMENT", ftString, 255 },
};
// A configuration row's UID is the UID_SERVER_CONFIG of the server that owns it; the configuration
// tables are filtered on it.
const TColumn c_CloudColumns[] = {
    { "UID", ftString, 10 },
    { "ADDRESS", ftString, 60 },
    { "PORT", ftInteger, 0 },
};
const TColumn c_NivomonColumns[] = {
    { "UID", ftString, 10 },
    { "PROTOCOL", ftInteger, 0 },
    { "ADDRESS", ftString, 50 },
    { "PORT", ftInteger, 0 },
    { "PASSWORD", ftString, 50 },
};
const TColumn c_QivNextColumns[] = {
    { "UID", ftString, 10 },
    { "ADDRESS", ftString, 60 },
    { "PORT", ftInteger, 0 },
    { "COMPANY", ftString, 60 },
    { "USER_NAME", ftString, 60 },
    { "USER_PASSWORD", ftString, 60 },
    { "PROTOCOL", ftInteger, 0 },
    { "PASSWORD", ftString, 50 },
};

// Stored columns carry tag 1; the servers' ADDRESS and PORT (tag 0) live only in memory.
constexpr int c_Stored = 1;

// Column names are ASCII literals, read as Latin-1.
QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

// Every column added here gets the stored tag, which is what StoredFields later selects.
template <std::size_t N> void AddColumns(TMemData &_Table, const TColumn (&_Columns)[N])
{
    for (const TColumn &column : _Columns)
        _Table.AddField(S(column.Name), column.Type, column.Size, c_Stored);
}

// The stored fields of the current record (the edit buffer while editing), as the text the
// database receives.
TDbFields StoredFields(const TMemData &_Table)
{
    TDbFields fields;
    for (int i = 0; i < _Table.FieldCount(); ++i) {
        const TMemField &field = _Table.Field(i);
        // Untagged fields such as the servers' ADDRESS and PORT are skipped, so they never reach a
        // statement.
        if (field.Tag() == c_Stored)
            fields << TDbField { field.Name(), field.AsString() };
    }
    return fields;
}

// Replaces the rows of _Table with _Rows, columns matched by name; a value that does not fit
// its field (a text in an integer column, written by another program) is kept as no value.
void LoadRows(TMemData &_Table, const TDbRows &_Rows)
{
    const TMemData::TMuteChanges mute(_Table);
    _Table.EmptyTable();
    for (qsizetype row = 0; row < _Rows.Count(); ++row) {
        _Table.Append();
        for (int i = 0; i < _Table.FieldCount(); ++i) {
            TMemField &field = _Table.Field(i);
            // Calculated fields and fields the query has no column for keep whatever Append gave
            // them.
            if (field.Calculated() || !_Rows.Columns.contains(field.Name()))
                continue;
            try {
                field.SetValue(_Rows.Value(row, field.Name()));
            } catch (const EMemDataError &) {
                field.Clear();
            }
        }
        _Table.Post();
    }
    _Table.First();
}

bool IsEditing(const TMemData &_Table)
{
    return _Table.State() == TMemData::dsEdit || _Table.State() == TMemData::dsInsert;
}

// The row of _Table (visible rows) whose _Field equals _Value; -1 when none.
int FindRow(const TMemData &_Table, const QString &_Field, const QString &_Value)
{
    // For m_Servers this means a server of a type outside ServerTypes is not found.
    return _Table.FindRow({ _Field }, { _Value });
}

QString RowText(const TMemData &_Table, int _Row, const char *_Field)
{
    return _Table.RowText(_Row, S(_Field));
}

} // namespace

TdmModuleManager::TdmModuleManager(TdmSettings &_Settings, QObject *_Parent, TLocalizer *_Localizer)
    : TdmBase(QStringLiteral("dmModuleManager"), _Parent, _Localizer)
    , m_Settings(_Settings)
    , m_Database(QStringLiteral("dmModuleManager"))
{
    // The tables exist from construction on, so every table pointer is set before any other method
    // runs.
    CreateTables();
}

TdmModuleManager::~TdmModuleManager() = default;

void TdmModuleManager::CreateTables()
{
    m_Modules = &CreateMemData(QStringLiteral("cdsModule"));
    AddColumns(*m_Modules, c_ModuleColumns);
    // IDENTIFIER.DISPLAY is computed from IDENTIFIER; its width 7 fits three characters, a slash
    // and three characters.
    m_Modules->AddCalculatedField(
        QStringLiteral("IDENTIFIER.DISPLAY"), ftString,
        [](const TMemRecord &_Record) {
            return IdentifierDisplay(_Record.Text(QStringLiteral("IDENTIFIER")));
        },
        7);
    // A new module gets a fresh UID, the module type, the built-in cloud server and protocol 1;
    // AppendModule and the importers then overwrite what they know.
    m_Modules->SetOnNewRecord([](TMemData &_Table) {
        TDBHelper::InitFieldsOnNewRecord(_Table);
        _Table.FieldByName(QStringLiteral("UID")).SetAsString(TDBHelper::GetNewGuidAsIdentifier());
        _Table.FieldByName(QStringLiteral("UID_MODULE_TYPE")).SetAsString(TModuleDatabase::ModuleType);
        _Table.FieldByName(QStringLiteral("UID_SERVER")).SetAsString(CloudServerUid);
        _Table.FieldByName(QStringLiteral("PROTOCOL")).SetAsInteger(1);
    });

    m_Servers = &CreateMemData(QStringLiteral("cdsServer"));
    AddColumns(*m_Servers, c_ServerColumns);
    // ADDRESS and PORT carry no stored tag: InitServerLookups copies them from the configuration
    // row for the grid, and they are never written.
    m_Servers->AddField(QStringLiteral("ADDRESS"), ftString, 50);
    m_Servers->AddField(QStringLiteral("PORT"), ftInteger);
    m_Servers->SetOnNewRecord([](TMemData &_Table) {
        TDBHelper::InitFieldsOnNewRecord(_Table);
        _Table.FieldByName(QStringLiteral("UID")).SetAsString(TDBHelper::GetNewGuidAsIdentifier());
        _Table.FieldByName(QStringLiteral("UID_SERVER_TYPE")).SetAsString(TModuleDatabase::NivoMonServerType);
        // A new server gets its own configuration UID at once, so configuration rows appended for
        // it can be keyed and filtered.
        _Table.FieldByName(QStringLiteral("UID_SERVER_CONFIG"))
            .SetAsString(TDBHelper::GetNewGuidAsIdentifier());
    });
    // Servers of the maker's other programs share the table; only the four types show.
    m_Servers->SetFilter([](const TMemRecord &_Record) {
        return ServerTypes.contains(_Record.Text(QStringLiteral("UID_SERVER_TYPE")));
    });
    m_Servers->SetFiltered(true);

    m_CloudConfig = &CreateMemData(QStringLiteral("cdsCloudConfig"));
    AddColumns(*m_CloudConfig, c_CloudColumns);
    m_NivomonConfig = &CreateMemData(QStringLiteral("cdsNivomonConfig"));
    AddColumns(*m_NivomonConfig, c_NivomonColumns);
    m_QivNextConfig = &CreateMemData(QStringLiteral("cdsQivNextConfig"));
    AddColumns(*m_QivNextConfig, c_QivNextColumns);
    for (TMemData *config : { m_CloudConfig, m_NivomonConfig, m_QivNextConfig }) {
        // New configuration rows take m_ConfigUid, so FollowServer must point it at the new
        // server's configuration before the rows are appended, as AppendServer does.
        config->SetOnNewRecord([this](TMemData &_Table) {
            TDBHelper::InitFieldsOnNewRecord(_Table);
            _Table.FieldByName(QStringLiteral("UID")).SetAsString(m_ConfigUid);
        });
        // The filter reads m_ConfigUid when it runs; FollowServer switches filtering off and on so
        // that a changed value takes effect.
        config->SetFilter(
            [this](const TMemRecord &_Record) { return _Record.Text(QStringLiteral("UID")) == m_ConfigUid; });
        config->SetFiltered(true);
    }

    // One server list per connection mode; the NivoMon and ZAX lists also carry the type and its
    // name, as they mix NivoMon and QivNext servers.
    const auto serverList = [this](const QString &_Name, bool _WithType) {
        TMemData &list = CreateMemData(_Name);
        list.AddField(QStringLiteral("UID"), ftString, 10);
        list.AddField(QStringLiteral("NAME"), ftString, 50);
        if (_WithType) {
            list.AddField(QStringLiteral("UID_SERVER_TYPE"), ftString, 10);
            list.AddField(QStringLiteral("SERVER_TYPE_NAME"), ftString, 50);
        }
        return &list;
    };
    m_CloudList = serverList(QStringLiteral("mdCloud"), false);
    m_NivomonList = serverList(QStringLiteral("mdNivomon"), true);
    m_ZaxList = serverList(QStringLiteral("mdZax"), true);
    m_UdpList = serverList(QStringLiteral("mdUdp"), false);
    const auto moduleList = [this](const QString &_Name) {
        TMemData &list = CreateMemData(_Name);
        list.AddField(QStringLiteral("UID"), ftString, 10);
        list.AddField(QStringLiteral("NAME"), ftString, 50);
        list.AddField(QStringLiteral("IDENTIFIER"), ftString, 50);
        list.AddField(QStringLiteral("SERVER_NAME"), ftString, 50);
        return &list;
    };
    m_CloudModules = moduleList(QStringLiteral("mdCloudModule"));
    m_NivomonModules = moduleList(QStringLiteral("mdNivomonModule"));
    m_ZaxModules = moduleList(QStringLiteral("mdZaxModule"));
    m_UdpModules = moduleList(QStringLiteral("mdUdpModule"));
    // Protocol lookup: 0 is NIVOmon and 1 is ZAX, the values the PROTOCOL columns hold; filled by
    // Localize.
    m_Protocols = &CreateMemData(QStringLiteral("mdProtocols"));
    m_Protocols->AddField(QStringLiteral("ID"), ftInteger);
    m_Protocols->AddField(QStringLiteral("NAME"), ftString, 20);
    m_ServerTypeNames = &CreateMemData(QStringLiteral("mdServerType"));
    m_ServerTypeNames->AddField(QStringLiteral("UID"), ftString, 10);
    m_ServerTypeNames->AddField(QStringLiteral("NAME"), ftString, 50);
}

// The network type and any unknown type have no configuration table and give nullptr.
TMemData *TdmModuleManager::ConfigOf(const QString &_ServerType) const
{
    if (_ServerType == TModuleDatabase::CloudServerType)
        return m_CloudConfig;
    if (_ServerType == TModuleDatabase::NivoMonServerType)
        return m_NivomonConfig;
    if (_ServerType == TModuleDatabase::QivNextServerType)
        return m_QivNextConfig;
    return nullptr;
}

// cmDaveZav maps to the cloud list; a mode with no list gives nullptr.
TMemData *TdmModuleManager::ServerListOf(TConnectionMode _Mode) const
{
    switch (_Mode) {
    case cmZax:
        return m_ZaxList;
    case cmNivoMon:
        return m_NivomonList;
    case cmDaveZav:
        return m_CloudList;
    case cmUDP:
        return m_UdpList;
    default:
        return nullptr;
    }
}

TMemData *TdmModuleManager::ModuleListOf(TConnectionMode _Mode) const
{
    switch (_Mode) {
    case cmZax:
        return m_ZaxModules;
    case cmNivoMon:
        return m_NivomonModules;
    case cmDaveZav:
        return m_CloudModules;
    case cmUDP:
        return m_UdpModules;
    default:
        return nullptr;
    }
}

// Only a six-character identifier has a display form: "A0B1C2" gives "A0B/1C2"; any other length
// gives an empty text.
QString TdmModuleManager::IdentifierDisplay(const QString &_Identifier)
{
    return _Identifier.size() == 6 ? _Identifier.left(3) + QLatin1Char('/') + _Identifier.mid(3) : QString();
}

QString TdmModuleManager::Setting(const QString &_Name) const
{
    return m_Settings.mdSettings().FieldByName(_Name).AsString();
}

// Opens an edit only when none is open and posts only what it opened; inside a caller's edit the
// value waits for the caller's Post.
void TdmModuleManager::SetSetting(const QString &_Name, const QString &_Value)
{
    TMemData &settings = m_Settings.mdSettings();
    const bool editing = IsEditing(settings);
    if (!editing)
        settings.Edit();
    settings.FieldByName(_Name).SetAsString(_Value);
    if (!editing)
        settings.Post();
}

// ---------------------------------------------------------------------------------------------
// Opening

void TdmModuleManager::DataModuleCreate(const QString &_CommonDataPath, const QString &_UserCommonDataPath)
{
    // The paths are kept so Refresh can retry Prepare; with no user folder nothing is prepared and
    // Refresh's Open reports the file as not available.
    m_CommonDataPath = _CommonDataPath;
    m_UserCommonDataPath = _UserCommonDataPath;
    if (!_UserCommonDataPath.isEmpty())
        m_Database.Prepare(_CommonDataPath, _UserCommonDataPath);
    Refresh();
}

void TdmModuleManager::CloseTables()
{
    // Lookups stop moving the configuration filter until Refresh has loaded again.
    m_CanScroll = false;
    m_ConfigUid.clear();
    for (TMemData *table : { m_Modules, m_Servers, m_CloudConfig, m_NivomonConfig, m_QivNextConfig }) {
        // Cancel before EmptyTable discards any open edit, so no half-edited record survives the
        // reload.
        table->Cancel();
        table->EmptyTable();
    }
    m_Database.Close();
}

void TdmModuleManager::LoadTables()
{
    // Both queries take the module type as P_MODULE_TYPE; a failing Select throws EDatabaseError,
    // which Refresh catches.
    const QVariantMap moduleType { { QStringLiteral("P_MODULE_TYPE"), TModuleDatabase::ModuleType } };
    LoadRows(*m_Modules, m_Database.Select(TModuleDatabase::ModulesQuery, moduleType));
    LoadRows(*m_Servers, m_Database.Select(TModuleDatabase::ServersQuery, moduleType));
    // The configuration tables are read whole: the filter shows the focused server's row.
    LoadRows(*m_CloudConfig, m_Database.SelectTable(QStringLiteral("SERVER_CONFIG_CLOUD")));
    LoadRows(*m_NivomonConfig, m_Database.SelectTable(QStringLiteral("SERVER_CONFIG_NIVOMON")));
    LoadRows(*m_QivNextConfig, m_Database.SelectTable(QStringLiteral("SERVER_CONFIG_QIVNEXT")));
}

bool TdmModuleManager::Refresh()
{
    QString focused;
    // The focused module's UID is kept across the reload; RecNo above 0 means a record is current.
    if (!m_Modules->IsEmpty() && m_Modules->RecNo() > 0)
        focused = m_Modules->FieldByName(QStringLiteral("UID")).AsString();
    CloseTables();
    // A database that was not available before is prepared again, so a working copy that can be
    // made now is picked up.
    if (!m_Database.DatabaseIsAvailable() && !m_UserCommonDataPath.isEmpty())
        m_Database.Prepare(m_CommonDataPath, m_UserCommonDataPath);

    bool opened = m_Database.Open();
    if (opened) {
        try {
            LoadTables();
        } catch (const EDatabaseError &e) {
            Log(ltError, Sender(QStringLiteral("Connect")), e.Message());
            CloseTables();
            opened = false;
        }
    }
    if (opened) {
        // The built-in servers are ensured before the lookups run; m_CanScroll becomes true only
        // after that, and FollowServer then sets the configuration filter for the focused server.
        InitDefaultCloud();
        m_CanScroll = true;
        FollowServer();
    }
    // Localize runs after a failure as well, so the lookup lists are rebuilt from the now empty
    // tables.
    Localize();
    // The module focused before the reload is looked up again by its UID.
    if (!focused.isEmpty())
        m_Modules->Locate(QStringLiteral("UID"), focused);
    emit RegistryChanged();
    return opened;
}

void TdmModuleManager::InitDefaultCloud()
{
    // The two servers every registry must have, with fixed UIDs; the name is the localized text of
    // the constant, or the constant itself.
    const struct
    {
        QString Uid;
        const char *Name;
        QString Type;
    } builtIns[] = {
        { CloudServerUid, "Cloud0DE49ECCC5", TModuleDatabase::CloudServerType },
        { DefaultNetworkUid, "DefaultNetwork", TModuleDatabase::NetworkServerType },
    };
    for (const auto &builtIn : builtIns) {
        // Only a missing built-in is added; an existing one is left as the registry has it.
        if (FindRow(*m_Servers, QStringLiteral("UID"), builtIn.Uid) >= 0)
            continue;
        try {
            AppendServer();
            m_Servers->FieldByName(QStringLiteral("UID")).SetAsString(builtIn.Uid);
            m_Servers->FieldByName(QStringLiteral("NAME"))
                .SetAsString(Localizer().TextOr(QString::fromLatin1(builtIn.Name), S(builtIn.Name)));
            m_Servers->FieldByName(QStringLiteral("UID_SERVER_TYPE")).SetAsString(builtIn.Type);
            m_Servers->FieldByName(QStringLiteral("BUILT_IN")).SetAsInteger(1);
            // Only the cloud built-in gets a configuration row, with the relay address and the
            // cloud port; the network type has no configuration table, so EditServerConfig gives
            // nullptr.
            if (TMemData *config = EditServerConfig(builtIn.Type)) {
                config->FieldByName(QStringLiteral("ADDRESS")).SetAsString(m_CloudRelayAddress);
                config->FieldByName(QStringLiteral("PORT")).SetAsInteger(CloudServerPort);
            }
            PostServer();
        } catch (const std::exception &e) {
            CancelServer();
            Log(ltError, Sender(QStringLiteral("InitDefaultCloud")), QString::fromUtf8(e.what()));
        }
    }
}

void TdmModuleManager::FollowServer()
{
    // A server being inserted counts as current too; with no current server m_ConfigUid is empty.
    m_ConfigUid = m_Servers->RecNo() > 0 || m_Servers->State() == TMemData::dsInsert
        ? m_Servers->FieldByName(QStringLiteral("UID_SERVER_CONFIG")).AsString()
        : QString();
    for (TMemData *config : { m_CloudConfig, m_NivomonConfig, m_QivNextConfig }) {
        // Switching filtering off and on makes each filter read the new m_ConfigUid; First puts
        // each table on its visible row, which is the row EditServerConfig edits.
        config->SetFiltered(false);
        config->SetFiltered(true);
        config->First();
    }
}

QVariant TdmModuleManager::ConfigValue(
    const QString &_ServerType, const QString &_ConfigUid, const QString &_Field) const
{
    // The value is found by position: the index of _ConfigUid in the UID column picks the same
    // index in _Field's column. An invalid QVariant comes back for a type without a configuration
    // table, an empty UID or a missing row.
    const TMemData *config = ConfigOf(_ServerType);
    if (!config || _ConfigUid.isEmpty())
        return {};
    const QVariantList uids = config->AllValues(QStringLiteral("UID"));
    const qsizetype row = uids.indexOf(_ConfigUid);
    return row < 0 ? QVariant() : config->AllValues(_Field).value(row);
}

QString TdmModuleManager::ServerTypeName(const QString &_Type) const
{
    // Names come from mdServerType, which holds only the types the localizer has a text for.
    return m_ServerTypeNames->Lookup(QStringLiteral("UID"), _Type, QStringLiteral("NAME")).toString();
}

// ---------------------------------------------------------------------------------------------
// Lookup lists

void TdmModuleManager::Localize()
{
    {
        const TMemData::TDisableControls quiet(*m_Protocols);
        m_Protocols->EmptyTable();
        for (const auto &[id, name] : { std::pair { 0, "NIVOmon" }, std::pair { 1, "ZAX" } }) {
            m_Protocols->Append();
            m_Protocols->FieldByName(QStringLiteral("ID")).SetAsInteger(id);
            m_Protocols->FieldByName(QStringLiteral("NAME")).SetAsString(S(name));
            m_Protocols->Post();
        }
        m_Protocols->First();
    }
    // Type names come first: InitServerLookups writes each server's type name through
    // ServerTypeName.
    InitServerTypeNames();
    InitServerLookups();
    InitModuleLookups();
}

void TdmModuleManager::InitServerTypeNames()
{
    const TMemData::TDisableControls quiet(*m_ServerTypeNames);
    m_ServerTypeNames->EmptyTable();
    // With the database closed the type list stays empty.
    if (!IsOpen())
        return;
    try {
        const TDbRows types = m_Database.SelectTable(QStringLiteral("SERVER_TYPE"));
        for (qsizetype i = 0; i < types.Count(); ++i) {
            const QString uid = types.Value(i, QStringLiteral("UID")).toString();
            const QString constant = QStringLiteral("ServerType") + uid;
            // A type this program has no name for is left out.
            if (!Localizer().HasText(constant))
                continue;
            m_ServerTypeNames->Append();
            m_ServerTypeNames->FieldByName(QStringLiteral("UID")).SetAsString(uid);
            m_ServerTypeNames->FieldByName(QStringLiteral("NAME")).SetAsString(Localizer().Text(constant));
            m_ServerTypeNames->Post();
        }
    } catch (const EDatabaseError &e) {
        // A read failure is logged and the list keeps the types added before it.
        Log(ltError, Sender(QStringLiteral("Localize")), e.Message());
    }
    m_ServerTypeNames->First();
}

void TdmModuleManager::InitServerLookups()
{
    TMemData &servers = *m_Servers;
    // The rebuild moves the cursor and edits every row, so it is skipped while a server edit is
    // open; PostServer calls it again once its edit has ended.
    if (IsEditing(servers))
        return;
    // The focused server is restored by record id afterwards, as the loop moves the cursor through
    // every row.
    const quint64 focused = servers.RecId();
    {
        const TMemData::TDisableControls quiet(servers);
        const TMemData::TDisableControls quietCloud(*m_CloudList);
        const TMemData::TDisableControls quietNivomon(*m_NivomonList);
        const TMemData::TDisableControls quietZax(*m_ZaxList);
        const TMemData::TDisableControls quietUdp(*m_UdpList);
        for (TMemData *list : { m_ZaxList, m_NivomonList, m_CloudList, m_UdpList })
            list->EmptyTable();
        const auto add = [this](TMemData &_List, int _Row, bool _WithType) {
            _List.Append();
            _List.FieldByName(QStringLiteral("UID")).SetAsString(RowText(*m_Servers, _Row, "UID"));
            _List.FieldByName(QStringLiteral("NAME")).SetAsString(RowText(*m_Servers, _Row, "NAME"));
            if (_WithType) {
                const QString type = RowText(*m_Servers, _Row, "UID_SERVER_TYPE");
                _List.FieldByName(QStringLiteral("UID_SERVER_TYPE")).SetAsString(type);
                _List.FieldByName(QStringLiteral("SERVER_TYPE_NAME")).SetAsString(ServerTypeName(type));
            }
            _List.Post();
        };
        for (int row = 0; row < servers.RecordCount(); ++row) {
            const QString type = RowText(servers, row, "UID_SERVER_TYPE");
            const QString configUid = RowText(servers, row, "UID_SERVER_CONFIG");
            if (type == TModuleDatabase::CloudServerType) {
                add(*m_CloudList, row, false);
            } else if (type == TModuleDatabase::NivoMonServerType) {
                // A NivoMon server goes to the ZAX list when its configuration's PROTOCOL is 1,
                // otherwise to the NivoMon list; a QivNext server goes to both lists.
                const bool central = ConfigValue(type, configUid, QStringLiteral("PROTOCOL")).toInt() == 1;
                add(central ? *m_ZaxList : *m_NivomonList, row, true);
            } else if (type == TModuleDatabase::NetworkServerType) {
                add(*m_UdpList, row, false);
            } else if (type == TModuleDatabase::QivNextServerType) {
                add(*m_NivomonList, row, true);
                add(*m_ZaxList, row, true);
            }
            // The grid shows each server's address and port.
            servers.SetRecNo(row + 1);
            servers.Edit();
            servers.FieldByName(QStringLiteral("ADDRESS"))
                .SetValue(ConfigValue(type, configUid, QStringLiteral("ADDRESS")));
            servers.FieldByName(QStringLiteral("PORT"))
                .SetValue(ConfigValue(type, configUid, QStringLiteral("PORT")));
            servers.Post();
        }
        for (TMemData *list : { m_ZaxList, m_NivomonList, m_CloudList, m_UdpList })
            list->First();
    }
    // A focus of 0 or a record that no longer exists falls back to the first row.
    if (focused == 0 || !servers.GotoRecId(focused))
        servers.First();
    // Without m_CanScroll (tables closed, or a clone in progress) the configuration filter is left
    // alone.
    if (m_CanScroll)
        FollowServer();
}

void TdmModuleManager::InitModuleLookups()
{
    Log(ltDebug, Sender(QStringLiteral("InitModuleLookups")), QStringLiteral("*1"));
    const TMemData &modules = *m_Modules;
    const TMemData::TDisableControls quietCloud(*m_CloudModules);
    const TMemData::TDisableControls quietNivomon(*m_NivomonModules);
    const TMemData::TDisableControls quietZax(*m_ZaxModules);
    const TMemData::TDisableControls quietUdp(*m_UdpModules);
    for (TMemData *list : { m_CloudModules, m_NivomonModules, m_ZaxModules, m_UdpModules })
        list->EmptyTable();
    QString previousServer;
    TServerParameters server;
    for (int row = 0; row < modules.RecordCount(); ++row) {
        const QString uidServer = RowText(modules, row, "UID_SERVER");
        // Modules of one server usually follow each other: its parameters are read once.
        if (row == 0 || uidServer != previousServer)
            server = GetServerParameters(uidServer);
        previousServer = uidServer;
        const int protocol = modules.RowValue(row, QStringLiteral("PROTOCOL")).toInt();
        const QString &type = server.ConfigType;
        // Cloud modules and modules of NivoMon servers with configuration PROTOCOL 0 are listed by
        // MAC_IDENTIFIER; with PROTOCOL 1 they go to the ZAX list by IDENTIFIER's display form.
        // For a QivNext server the module's own PROTOCOL decides instead. A module whose server is
        // not found has an empty type and is left out.
        TMemData *list = nullptr;
        bool byMac = false;
        if (type == TModuleDatabase::CloudServerType) {
            list = m_CloudModules;
            byMac = true;
        } else if ((type == TModuleDatabase::NivoMonServerType && server.Protocol == 0)
            || (type == TModuleDatabase::QivNextServerType && protocol == 0)) {
            list = m_NivomonModules;
            byMac = true;
        } else if ((type == TModuleDatabase::NivoMonServerType && server.Protocol == 1)
            || (type == TModuleDatabase::QivNextServerType && protocol == 1)) {
            list = m_ZaxModules;
        } else if (type == TModuleDatabase::NetworkServerType) {
            list = m_UdpModules;
        }
        if (!list)
            continue;
        list->Append();
        list->FieldByName(QStringLiteral("UID")).SetAsString(RowText(modules, row, "UID"));
        list->FieldByName(QStringLiteral("NAME")).SetAsString(RowText(modules, row, "NAME"));
        // E.g. a module with IDENTIFIER "A0B1C2" on a NivoMon server whose configuration PROTOCOL
        // is 1 shows "A0B/1C2" in the ZAX list.
        list->FieldByName(QStringLiteral("IDENTIFIER"))
            .SetAsString(byMac ? RowText(modules, row, "MAC_IDENTIFIER")
                               : IdentifierDisplay(RowText(modules, row, "IDENTIFIER")));
        list->FieldByName(QStringLiteral("SERVER_NAME")).SetAsString(server.Name);
        list->Post();
    }
    for (TMemData *list : { m_CloudModules, m_NivomonModules, m_ZaxModules, m_UdpModules })
        list->First();
    Log(ltDebug, Sender(QStringLiteral("InitModuleLookups")), QStringLiteral("*3"));
}

// ---------------------------------------------------------------------------------------------
// Modules

void TdmModuleManager::AppendModule()
{
    m_Operation = opAppend;
    // Append runs the new-module defaults; the connected module's TID and SIMID then fill
    // MAC_IDENTIFIER and ICCID, or empty texts when no m_StatusValue is set.
    m_Modules->Append();
    // A module connected right now lends its identifiers.
    const QString tid = m_StatusValue ? m_StatusValue(QStringLiteral("TID")) : QString();
    const QString simId = m_StatusValue ? m_StatusValue(QStringLiteral("SIMID")) : QString();
    m_Modules->FieldByName(QStringLiteral("MAC_IDENTIFIER")).SetAsString(tid);
    m_Modules->FieldByName(QStringLiteral("ICCID")).SetAsString(simId);
}

bool TdmModuleManager::CloneModule()
{
    // False, with nothing started, when there is no module to copy.
    if (m_Modules->IsEmpty())
        return false;
    m_Operation = opClone;
    TDBHelper::CloneRecord(*m_Modules);
    return true;
}

void TdmModuleManager::ModifyModule()
{
    m_Operation = opEdit;
    m_Modules->Edit();
}

void TdmModuleManager::DeleteModule()
{
    if (m_Modules->IsEmpty())
        return;
    m_Operation = opDelete;
    // Cancel ends any open edit first, so the fields sent are the stored record's and Delete
    // removes that same row.
    m_Modules->Cancel();
    // The database is written first: when it throws, the in-memory row stays and the lookups are
    // not rebuilt.
    m_Database.PostModule(opDelete, StoredFields(*m_Modules));
    m_Modules->Delete();
    InitModuleLookups();
    emit RegistryChanged();
}

void TdmModuleManager::PostModule()
{
    if (!IsEditing(*m_Modules))
        return;
    // A throw from the database leaves the edit open and m_Operation unchanged, so the dialog can
    // retry or cancel.
    m_Database.PostModule(m_Operation, StoredFields(*m_Modules));
    m_Modules->Post();
    m_Operation = opNone;
    InitModuleLookups();
    emit RegistryChanged();
}

void TdmModuleManager::CancelModule()
{
    m_Modules->Cancel();
    m_Operation = opNone;
}

// ---------------------------------------------------------------------------------------------
// Servers

void TdmModuleManager::AppendServer()
{
    m_Operation = opAppend;
    m_Servers->Append();
    // FollowServer points m_ConfigUid at the new server's configuration UID, so each configuration
    // table gets a new row for it; PostServer keeps the one matching the chosen type and cancels
    // the others.
    FollowServer();
    for (TMemData *config : { m_CloudConfig, m_NivomonConfig, m_QivNextConfig })
        config->Append();
}

bool TdmModuleManager::CloneServer()
{
    if (m_Servers->IsEmpty())
        return false;
    m_Operation = opClone;
    // The grid may have moved to another server since the configuration tables followed.
    FollowServer();
    // m_CanScroll stays false until return, restored by the scope guard even on a throw.
    m_CanScroll = false;
    const auto scroll = qScopeGuard([this] { m_CanScroll = true; });
    const QString type = m_Servers->FieldByName(QStringLiteral("UID_SERVER_TYPE")).AsString();
    TMemData *config = ConfigOf(type);
    // The configuration of the original, before the copy moves the tables.
    QVariantList values;
    // The original's visible configuration row is copied field by field; with no such row only the
    // UID is set below.
    if (config && !config->IsEmpty())
        for (int i = 0; i < config->FieldCount(); ++i)
            values << config->Field(i).Value();
    TDBHelper::CloneRecord(*m_Servers);
    // The copy must not share the original's configuration row, so it gets a new configuration UID
    // and is not built in.
    m_Servers->FieldByName(QStringLiteral("UID_SERVER_CONFIG"))
        .SetAsString(TDBHelper::GetNewGuidAsIdentifier());
    m_Servers->FieldByName(QStringLiteral("BUILT_IN")).SetAsInteger(0);
    // Refiltered on the new configuration UID, for which no row exists yet; the appended row takes
    // it, and the UID is set again after the copied values overwrote it.
    FollowServer();
    if (config) {
        config->Append();
        for (int i = 0; i < values.size(); ++i)
            config->Field(i).SetValue(values[i]);
        config->FieldByName(QStringLiteral("UID")).SetAsString(m_ConfigUid);
    }
    return true;
}

void TdmModuleManager::ModifyServer()
{
    m_Operation = opEdit;
    m_Servers->Edit();
    // Puts the configuration row of the server's type into edit as well.
    EditServerConfig(m_Servers->FieldByName(QStringLiteral("UID_SERVER_TYPE")).AsString());
}

TMemData *TdmModuleManager::EditServerConfig(const QString &_ServerType)
{
    TMemData *config = ConfigOf(_ServerType);
    // Outside a server edit the table is returned as it is; a network server gives nullptr.
    if (!config || !IsEditing(*m_Servers))
        return config;
    // A server made by another program may have no configuration row: it gets one.
    TMemField &configUid = m_Servers->FieldByName(QStringLiteral("UID_SERVER_CONFIG"));
    if (configUid.AsString().isEmpty())
        configUid.SetAsString(TDBHelper::GetNewGuidAsIdentifier());
    // The filter must show this server's row before it is edited or appended.
    if (configUid.AsString() != m_ConfigUid)
        FollowServer();
    // A row already in edit or insert, such as the one AppendServer appended, is returned
    // unchanged.
    if (IsEditing(*config))
        return config;
    // An empty filtered table means the server has no row yet: one is appended with m_ConfigUid.
    if (config->IsEmpty())
        config->Append();
    else
        config->Edit();
    return config;
}

void TdmModuleManager::PostServer()
{
    if (!IsEditing(*m_Servers))
        return;
    const QString type = m_Servers->FieldByName(QStringLiteral("UID_SERVER_TYPE")).AsString();
    // EditServerConfig makes sure the configuration row of the final type is in edit, also when
    // the type changed after the edit began.
    TMemData *config = EditServerConfig(type);
    const TDbFields configFields = config ? StoredFields(*config) : TDbFields {};
    // The database write comes first; a throw leaves every table in its edit state.
    m_Database.PostServer(m_Operation, type, StoredFields(*m_Servers), configFields);
    // Written: the in-memory rows follow; the rows appended for the other types are dropped.
    for (TMemData *other : { m_CloudConfig, m_NivomonConfig, m_QivNextConfig }) {
        if (other == config)
            other->Post();
        else
            other->Cancel();
    }
    m_Servers->Post();
    m_Operation = opNone;
    // Module lookups depend on server types and protocols, so both are rebuilt.
    InitServerLookups();
    InitModuleLookups();
    emit RegistryChanged();
}

void TdmModuleManager::CancelServer()
{
    // Configuration rows are cancelled before the server, then FollowServer points the filter at
    // whichever server is current after the cancel.
    for (TMemData *config : { m_CloudConfig, m_NivomonConfig, m_QivNextConfig })
        config->Cancel();
    m_Servers->Cancel();
    m_Operation = opNone;
    FollowServer();
}

void TdmModuleManager::DeleteServer()
{
    if (m_Servers->IsEmpty())
        return;
    // Cancelling first drops any open edit, so the server fields read below are the stored ones.
    CancelServer();
    m_Operation = opDelete;
    const QString type = m_Servers->FieldByName(QStringLiteral("UID_SERVER_TYPE")).AsString();
    const TDbFields config { { QStringLiteral("UID"),
        m_Servers->FieldByName(QStringLiteral("UID_SERVER_CONFIG")).AsString() } };
    m_Database.PostServer(opDelete, type, StoredFields(*m_Servers), config);
    // The visible configuration row is the deleted server's, as CancelServer's FollowServer put it
    // there.
    if (TMemData *table = ConfigOf(type); table && !table->IsEmpty())
        table->Delete();
    m_Servers->Delete();
    m_Operation = opNone;
    FollowServer();
    InitServerLookups();
    InitModuleLookups();
    emit RegistryChanged();
}

bool TdmModuleManager::CanDeleteServer()
{
    if (m_Servers->IsEmpty() || !IsOpen())
        return false;
    const QString server = m_Servers->FieldByName(QStringLiteral("UID")).AsString();
    // Modules in memory are checked first, without a query.
    if (m_Modules->AllValues(QStringLiteral("UID_SERVER")).contains(server))
        return false;
    // The maker's other programs keep their modules in the same table.
    try {
        return m_Database
                   .Select(TModuleDatabase::ServerInUseQuery,
                       { { QStringLiteral("P_SERVER"), server },
                           { QStringLiteral("P_MODULE_TYPE"), TModuleDatabase::ModuleType } })
                   .Count()
            == 0;
    } catch (const EDatabaseError &e) {
        Log(ltError, Sender(QStringLiteral("CanDeleteServer")), e.Message());
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Connections

TServerParameters TdmModuleManager::GetServerParameters(const QString &_UID)
{
    TServerParameters parameters;
    // An empty or unknown UID gives default parameters with an empty ConfigType, which the callers
    // match against no known type.
    const int row = _UID.isEmpty() ? -1 : FindRow(*m_Servers, QStringLiteral("UID"), _UID);
    if (row < 0)
        return parameters;
    parameters.Uid = _UID;
    parameters.Name = RowText(*m_Servers, row, "NAME");
    parameters.ConfigType = RowText(*m_Servers, row, "UID_SERVER_TYPE");
    const QString configUid = RowText(*m_Servers, row, "UID_SERVER_CONFIG");
    const auto value
        = [&](const char *_Field) { return ConfigValue(parameters.ConfigType, configUid, S(_Field)); };
    const QString &type = parameters.ConfigType;
    if (type == TModuleDatabase::CloudServerType || type == TModuleDatabase::NivoMonServerType
        || type == TModuleDatabase::QivNextServerType) {
        parameters.Address = value("ADDRESS").toString();
        parameters.Port = value("PORT").toInt();
    }
    if (type == TModuleDatabase::NivoMonServerType || type == TModuleDatabase::QivNextServerType) {
        parameters.Protocol = value("PROTOCOL").toInt();
        parameters.ServerPassword = value("PASSWORD").toString();
    }
    if (type == TModuleDatabase::QivNextServerType) {
        parameters.Company = value("COMPANY").toString();
        parameters.User = value("USER_NAME").toString();
        // The QivNext user password is stored encrypted and is decrypted here.
        parameters.Password = TEncryptionAES::DecryptPassword(value("USER_PASSWORD").toString());
    }
    return parameters;
}

bool TdmModuleManager::GetModuleFromManager(const QString &_Module, TConnectionMode &_ConnectionMode)
{
    const int row = _Module.isEmpty() ? -1 : FindRow(*m_Modules, QStringLiteral("UID"), _Module);
    if (row < 0)
        return false;
    const QString uidServer = RowText(*m_Modules, row, "UID_SERVER");
    const TServerParameters server = GetServerParameters(uidServer);
    const int protocol = m_Modules->RowValue(row, QStringLiteral("PROTOCOL")).toInt();
    const QString mac = RowText(*m_Modules, row, "MAC_IDENTIFIER");
    const QString identifier = RowText(*m_Modules, row, "IDENTIFIER");
    const QString password = TEncryptionAES::DecryptPassword(RowText(*m_Modules, row, "PASSWORD"));
    const QString &type = server.ConfigType;
    // Writes the settings of one connection mode under _Prefix, e.g. ZAX_MODULE, ZAX_SERVER, the
    // mode's own fields and ZAX_PASSWORD; the password is the module's decrypted one.
    const auto write = [&](const char *_Prefix, QList<std::pair<const char *, QString>> _Values) {
        const QString prefix = S(_Prefix);
        SetSetting(prefix + QStringLiteral("_MODULE"), _Module);
        SetSetting(prefix + QStringLiteral("_SERVER"), uidServer);
        for (const auto &[field, value] : _Values)
            SetSetting(prefix + S(field), value);
        SetSetting(prefix + QStringLiteral("_PASSWORD"), password);
    };
    if (type == TModuleDatabase::CloudServerType) {
        write("DAVEZAV", { { "_IDENTIFIER", mac } });
        _ConnectionMode = cmDaveZav;
    } else if ((type == TModuleDatabase::NivoMonServerType && server.Protocol == 0)
        || (type == TModuleDatabase::QivNextServerType && protocol == 0)) {
        write("NIVOMON", { { "_IDENTIFIER", mac } });
        _ConnectionMode = cmNivoMon;
    } else if ((type == TModuleDatabase::NivoMonServerType && server.Protocol == 1)
        || (type == TModuleDatabase::QivNextServerType && protocol == 1)) {
        // IDENTIFIER splits into group and module: "A0B1C2" gives ZAX_GROUP_IDENTIFIER "A0B" and
        // ZAX_IDENTIFIER "1C2".
        write(
            "ZAX", { { "_GROUP_IDENTIFIER", identifier.left(3) }, { "_IDENTIFIER", identifier.mid(3, 3) } });
        _ConnectionMode = cmZax;
    } else if (type == TModuleDatabase::NetworkServerType) {
        write("UDP", { { "_MODULE_IP", identifier } });
        _ConnectionMode = cmUDP;
    }
    // True whenever the module exists; _ConnectionMode is set only for a server type handled
    // above.
    return true;
}

bool TdmModuleManager::AddModuleToManager(bool _StorePassword, QString &_Module)
{
    // The mode comes from m_ConnectionMode; without it, or for any other mode, nothing is stored
    // and the result is false.
    const TConnectionMode mode = m_ConnectionMode ? m_ConnectionMode() : cmNone;
    QString prefix;
    switch (mode) {
    case cmZax:
        prefix = QStringLiteral("ZAX");
        break;
    case cmNivoMon:
        prefix = QStringLiteral("NIVOMON");
        break;
    case cmDaveZav:
        prefix = QStringLiteral("DAVEZAV");
        break;
    case cmUDP:
        prefix = QStringLiteral("UDP");
        break;
    default:
        return false;
    }
    const QString passwordSetting = prefix + QStringLiteral("_PASSWORD");
    // Clearing the setting first makes the password read below empty when it is not to be stored.
    if (!_StorePassword)
        SetSetting(passwordSetting, QString());
    QString identifier, mac, displayName;
    const QString server = Setting(prefix + QStringLiteral("_SERVER"));
    if (mode == cmZax) {
        const QString group = Setting(QStringLiteral("ZAX_GROUP_IDENTIFIER"));
        const QString module = Setting(QStringLiteral("ZAX_IDENTIFIER"));
        // A ZAX module is identified by group plus module, e.g. "A0B" and "1C2" give "A0B1C2"
        // shown as "A0B/1C2"; a UDP module by its IP address; the others by their MAC identifier.
        identifier = group + module;
        displayName = group + QLatin1Char('/') + module;
    } else if (mode == cmUDP) {
        identifier = Setting(QStringLiteral("UDP_MODULE_IP"));
        displayName = identifier;
    } else {
        mac = Setting(prefix + QStringLiteral("_IDENTIFIER"));
        displayName = mac;
    }
    const QString password = Setting(passwordSetting);

    // An existing module of the same server is updated instead of duplicated: matched on
    // IDENTIFIER when there is no MAC, else on MAC_IDENTIFIER.
    const int row = mac.isEmpty()
        ? m_Modules->FindRow(
            { QStringLiteral("IDENTIFIER"), QStringLiteral("UID_SERVER") }, { identifier, server })
        : m_Modules->FindRow(
            { QStringLiteral("MAC_IDENTIFIER"), QStringLiteral("UID_SERVER") }, { mac, server });
    try {
        if (row >= 0) {
            m_Modules->SetRecNo(row + 1);
            ModifyModule();
        } else {
            AppendModule();
            // A new module takes the identifiers and server from the settings and a bracketed name
            // such as "[A0B/1C2]".
            m_Modules->FieldByName(QStringLiteral("MAC_IDENTIFIER")).SetAsString(mac);
            m_Modules->FieldByName(QStringLiteral("IDENTIFIER")).SetAsString(identifier);
            m_Modules->FieldByName(QStringLiteral("UID_SERVER")).SetAsString(server);
            m_Modules->FieldByName(QStringLiteral("NAME"))
                .SetAsString(QLatin1Char('[') + displayName + QLatin1Char(']'));
        }
        // The password is kept encrypted, or cleared when it is not to be stored.
        m_Modules->FieldByName(QStringLiteral("PASSWORD"))
            .SetAsString(_StorePassword ? TEncryptionAES::EncryptPassword(password) : QString());
        _Module = m_Modules->FieldByName(QStringLiteral("UID")).AsString();
        PostModule();
    } catch (...) {
        // No dialog holds this edit: the table goes back to what the database has.
        CancelModule();
        // The error reaches the caller after the cancel.
        throw;
    }
    return true;
}

bool TdmModuleManager::HasStoredPassword(const QString &_Module)
{
    // Looks at the stored PASSWORD text only; it is not decrypted.
    const int row = _Module.isEmpty() ? -1 : FindRow(*m_Modules, QStringLiteral("UID"), _Module);
    return row >= 0 && !RowText(*m_Modules, row, "PASSWORD").isEmpty();
}

QString TdmModuleManager::GetCloudUID(const QString &_Address, int _Port, const QString &)
{
    if (_Address.isEmpty() || !IsOpen())
        return QString();
    // Address and port must both match; the first matching configuration row gives the result.
    const auto findConfig = [&] {
        const QVariantList addresses = m_CloudConfig->AllValues(QStringLiteral("ADDRESS"));
        const QVariantList ports = m_CloudConfig->AllValues(QStringLiteral("PORT"));
        const QVariantList uids = m_CloudConfig->AllValues(QStringLiteral("UID"));
        for (qsizetype i = 0; i < uids.size(); ++i)
            if (addresses[i].toString() == _Address && ports[i].toInt() == _Port)
                return uids[i].toString();
        return QString();
    };
    QString configUid = findConfig();
    // An unknown cloud endpoint becomes a new cloud server named by address and port, e.g. "h
    // (5000)". A failure is logged and the second search then finds nothing, so the result is
    // empty.
    if (configUid.isEmpty()) {
        const quint64 focused = m_Servers->RecId();
        try {
            AppendServer();
            m_Servers->FieldByName(QStringLiteral("NAME"))
                .SetAsString(QStringLiteral("%1 (%2)").arg(_Address).arg(_Port));
            m_Servers->FieldByName(QStringLiteral("UID_SERVER_TYPE"))
                .SetAsString(TModuleDatabase::CloudServerType);
            TMemData *config = EditServerConfig(TModuleDatabase::CloudServerType);
            config->FieldByName(QStringLiteral("ADDRESS")).SetAsString(_Address);
            config->FieldByName(QStringLiteral("PORT")).SetAsInteger(_Port);
            PostServer();
        } catch (const std::exception &e) {
            CancelServer();
            Log(ltError, Sender(QStringLiteral("GetCloudUID")), QString::fromUtf8(e.what()));
        }
        // Appending moved the cursor; the server focused before is restored and the configuration
        // filter follows it.
        if (focused != 0 && m_Servers->GotoRecId(focused))
            FollowServer();
        configUid = findConfig();
    }
    // The result is the UID of the server whose UID_SERVER_CONFIG is the matching configuration
    // row.
    const int row
        = configUid.isEmpty() ? -1 : FindRow(*m_Servers, QStringLiteral("UID_SERVER_CONFIG"), configUid);
    return row < 0 ? QString() : RowText(*m_Servers, row, "UID");
}

QString TdmModuleManager::QivNextMessage(const QString &_Sender, const QString &_Key, const QString &_Outcome) const
{
    // A localized text for the key, else the outcome as it came; a missing key is logged.
    if (Localizer().HasText(_Key))
        return Localizer().Text(_Key);
    Log(ltDebug, _Sender, QStringLiteral("key:") + _Key);
    Log(ltError, _Sender, QStringLiteral("No text constant ") + _Key);
    return _Outcome;
}

bool TdmModuleManager::GetQivNextConnectionParameters(
    const QString &_Identifier, const QString &_UidServer, TQivNextConnectionParameters &_ConnectionParameters)
{
    const QString sender = QStringLiteral("GetConnectionParameters (dmModuleManager)");
    Log(ltDebug, sender, QStringLiteral("Module: ") + _Identifier);
    // Without a client the outcome stays ConnectionError and inTime stays false, which is reported
    // as a time-out.
    QString outcome = TQivNextClient::ConnectionError;
    bool inTime = false;
    if (m_QivNextClient) {
        const TServerParameters server = GetServerParameters(_UidServer);
        TQivNextClientJob job;
        job.Host = server.Address;
        job.Port = server.Port;
        job.CompanyName = server.Company;
        job.UserName = server.User;
        job.Password = server.Password;
        job.TodoType = tdGetKonfexIdentifier;
        job.Todo = _Identifier;
        // The wait runs the main thread's events and ends with the task or the time limit.
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        // The loop ends on the time limit or when the client reports TaskFinished.
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(m_QivNextClient, &TQivNextClient::TaskFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        m_QivNextClient->Open(job);
        limit.start(QivNextWaitMs);
        if (m_QivNextClient->Todo() != tdNothing)
            loop.exec();
        inTime = m_QivNextClient->Todo() == tdNothing;
        outcome = m_QivNextClient->GetErrorMessage();
        // A task still running at the limit is closed.
        if (!inTime)
            m_QivNextClient->Close();
    }
    // Success is an empty outcome or the text "null".
    if (inTime && (outcome.isEmpty() || outcome == QLatin1String("null"))) {
        _ConnectionParameters = m_QivNextClient->GetConnectionParameters();
        return true;
    }
    // The failure's localizer key is the outcome without spaces, e.g. "Invalid user" gives
    // "Invaliduser"; a time-out uses its own key.
    const QString key = inTime ? QString(outcome).remove(u' ') : QStringLiteral("QivNextGetConnectionParametersTimeOut");
    Log(ltDebug, sender, QStringLiteral("ErrorMessage: ") + outcome);
    const QString message = QivNextMessage(sender, key, outcome);
    emit UserMessage(true, Text(QStringLiteral("QivNextGetConnectionParametersFailed")) + QStringLiteral("\r\n(")
            + message + u')');
    return false;
}

bool TdmModuleManager::ApplyQivNextParameters(
    TConnectionMode _Mode, const std::function<QString(const QString &)> &_Setting, TConnectorConfig &_Config)
{
    // Only ZAX and NivoMon connections through a QivNext server are changed; any other case
    // succeeds with _Config untouched.
    if (_Mode != cmZax && _Mode != cmNivoMon)
        return true;
    const QString serverUid = _Setting(_Mode == cmZax ? QStringLiteral("ZAX_SERVER") : QStringLiteral("NIVOMON_SERVER"));
    if (GetServerParameters(serverUid).ConfigType != TModuleDatabase::QivNextServerType)
        return true;
    // The device asked for is built from the settings: group and identifier for ZAX, the receiver
    // identifier for NivoMon.
    const QString device = _Mode == cmZax
        ? QivNextIdentifiers::CentralServerDevice(
              _Setting(QStringLiteral("ZAX_GROUP_IDENTIFIER")), _Setting(QStringLiteral("ZAX_IDENTIFIER")))
        : QivNextIdentifiers::ReceiverDevice(_Setting(QStringLiteral("NIVOMON_IDENTIFIER")));
    TQivNextConnectionParameters parameters;
    if (!GetQivNextConnectionParameters(device, serverUid, parameters))
        return false;
    _Config.ServerAddress = parameters.Host;
    _Config.ServerPort = quint32(parameters.Port);
    if (_Mode == cmZax) {
        bool ok = false;
        // The own identifier must be hexadecimal and at most six digits: "00A1F3" gives 41459,
        // "1000000" is rejected.
        const uint own = parameters.KonfexIdentifier.trimmed().toUInt(&ok, 16);
        if (!ok || own > 0xFFFFFF) {
            Log(ltError, Sender(QStringLiteral("ApplyQivNextParameters")),
                QStringLiteral("The own identifier is not a hexadecimal number of 6 digits: ")
                    + parameters.KonfexIdentifier);
            emit UserMessage(true, Text(QStringLiteral("QivNextGetConnectionParametersFailed")));
            return false;
        }
        _Config.OwnIdentifier = own;
    }
    return true;
}

bool TdmModuleManager::GetQivNextModules()
{
    const QString sender = QStringLiteral("GetQivNextModules (dmModuleManager)");
    if (!m_QivNextClient || m_Servers->IsEmpty())
        return false;
    const QString uid = m_Servers->FieldByName(QStringLiteral("UID")).AsString();
    Log(ltDebug, sender, QStringLiteral("server: ") + uid + u' ' + m_Servers->FieldByName(QStringLiteral("NAME")).AsString());
    const TServerParameters server = GetServerParameters(uid);
    if (server.ConfigType != TModuleDatabase::QivNextServerType)
        return false;
    // The import's server is kept for the callback, which runs after the device list arrives; the
    // focused server may change meanwhile.
    m_QivNextImportServer = uid;
    TQivNextClientJob job;
    job.Host = server.Address;
    job.Port = server.Port;
    job.CompanyName = server.Company;
    job.UserName = server.User;
    job.Password = server.Password;
    job.TodoType = tdGetDeviceList;
    job.CallbackProcedure = [this] { GetQivNextModulesCallbackProcedure(); };
    m_QivNextClient->Open(job);
    Log(ltDebug, sender, QStringLiteral("Open.."));
    return true;
}

void TdmModuleManager::GetQivNextModulesCallbackProcedure()
{
    const QString sender = QStringLiteral("GetQivNextModulesCallbackProcedure (dmModuleManager)");
    const QString outcome = m_QivNextClient->GetErrorMessage();
    Log(ltDebug, sender, QStringLiteral("ErrorMessage:") + outcome);
    const auto fail = [&](const QString &_Message) {
        emit UserMessage(true, Text(QStringLiteral("QivNextGetDeviceListFailed")) + QStringLiteral("\r\n(") + _Message + u')');
    };
    // Any outcome other than empty or "null" aborts the import before a module is touched.
    if (!outcome.isEmpty() && outcome != QLatin1String("null")) {
        fail(QivNextMessage(sender, QString(outcome).remove(u' '), outcome));
        return;
    }
    const QList<TDevice> devices = m_QivNextClient->GetDeviceList();
    const QString serverUid = m_QivNextImportServer;
    for (const TDevice &device : devices) {
        // Only devices whose type contains KESTREL4, in any letter case, are imported.
        if (!device.DeviceType.toUpper().contains(QLatin1String("KESTREL4")))
            continue;
        QString key;
        // An Id starting with 01000000 gives a PROTOCOL 1 module whose IDENTIFIER is the six
        // characters after that prefix; one starting with 02 gives a PROTOCOL 0 module whose next
        // twelve characters become a MAC, e.g. 02001122334455 gives 00:11:22:33:44:55. Any other
        // Id is skipped.
        const bool central = device.Id.startsWith(QLatin1String("01000000"));
        if (central) {
            key = device.Id.mid(8, 6);
        } else if (device.Id.startsWith(QLatin1String("02"))) {
            const QString hex = device.Id.mid(2, 12);
            QStringList pairs;
            for (int i = 0; i + 1 < hex.size(); i += 2)
                pairs << hex.mid(i, 2);
            key = pairs.join(u':');
        }
        if (key.isEmpty())
            continue;
        try {
            // An existing module of this server is matched on either identifier column, so a
            // repeated import updates rather than duplicates.
            const bool found = m_Modules->Locate({ QStringLiteral("UID_SERVER"), QStringLiteral("IDENTIFIER") },
                                   { serverUid, key })
                || m_Modules->Locate({ QStringLiteral("UID_SERVER"), QStringLiteral("MAC_IDENTIFIER") }, { serverUid, key });
            if (found)
                ModifyModule();
            else
                AppendModule();
            const auto field = [this](const char *_Name) -> TMemField & { return m_Modules->FieldByName(QLatin1String(_Name)); };
            if (central) {
                field("IDENTIFIER").SetAsString(key);
                field("PROTOCOL").SetAsInteger(1);
                if (!found) {
                    // A new module takes nothing from the module connected right now.
                    field("MAC_IDENTIFIER").SetAsString(QString());
                    // E.g. key "ABC123" names a new module "[ABC/123]".
                    field("NAME").SetAsString(u'[' + IdentifierDisplay(key) + u']');
                }
            } else {
                // The key replaces MAC_IDENTIFIER for found and new modules alike, also over what
                // AppendModule took from the connected module.
                field("MAC_IDENTIFIER").SetAsString(key);
                field("PROTOCOL").SetAsInteger(0);
                if (!found)
                    field("NAME").SetAsString(u'[' + key + u']');
            }
            field("UID_SERVER").SetAsString(serverUid);
            // ICCID is overwritten from the device on both new and existing modules.
            field("ICCID").SetAsString(device.Iccs());
            PostModule();
        } catch (const std::exception &e) {
            CancelModule();
            Log(ltError, sender, QString::fromUtf8(e.what()));
            fail(QString::fromUtf8(e.what()));
            return;
        }
    }
    // Success is reported only when every listed device went through.
    emit UserMessage(false, Text(QStringLiteral("QivNextGetDeviceListSuccess")));
}
