// konfex-cli and the module registry the window keeps: the "modules" command lists it, and the
// "--module NAME" option takes a registered module's connection mode and parameters.
#include "CliApp.h"

#include "ApplicationManager.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleManagerDM.h"
#include "DataModules/SettingsDM.h"
#include "QivNext/QivNextClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>

namespace {

// The registry of the user's installation, opened as the window opens it (the working copy is
// made from the installation's template when it is missing). The connection settings a picked
// module fills are the tool's own, in a folder of their own, never the window's.
class TCliRegistry
{
public:
    // m_SettingsDir is declared first, so the temporary folder exists before the body uses its
    // path and is removed after the registry and settings are destroyed. The settings must be
    // initialised before the module manager that takes them is created.
    TCliRegistry()
    {
        const TApplicationManager folders(QStringLiteral(KONFEX_BRAND), QStringLiteral(KONFEX_PRODUCT));
        TSettingsPaths paths;
        paths.AppdataPath = m_SettingsDir.path();
        paths.CommonAppdataPath = m_SettingsDir.path();
        paths.ExecutableFileName = QStringLiteral("konfex-cli");
        paths.LocalizationPath = folders.LocalizationPath();
        m_Settings = std::make_unique<TdmSettings>(paths);
        m_Settings->InitSettings();
        m_Registry = std::make_unique<TdmModuleManager>(*m_Settings);
        m_Registry->DataModuleCreate(folders.CommonDataPath(), folders.UserCommonDataPath());
    }

    TdmModuleManager &Registry() const { return *m_Registry; }

    // The connection mode a module's server asks for; cmNone for a server of no known type.
    TConnectionMode ModeOf(const QString &_Uid) const
    {
        // The four server types are tried in this order, and the first whose module list holds the
        // UID wins.
        for (const TConnectionMode mode : { cmZax, cmNivoMon, cmDaveZav, cmUDP })
            if (m_Registry->ModuleListOf(mode)->FindRow({ QStringLiteral("UID") }, { _Uid }) >= 0)
                return mode;
        return cmNone;
    }

    // The rows of the modules whose name or UID is _Name.
    QList<int> Find(const QString &_Name) const
    {
        // Case-sensitive exact match on either NAME or UID, so several rows can match one name.
        const TMemData &modules = m_Registry->cdsModule();
        QList<int> rows;
        for (int row = 0; row < modules.RecordCount(); ++row)
            if (modules.RowText(row, QStringLiteral("NAME")) == _Name
                || modules.RowText(row, QStringLiteral("UID")) == _Name)
                rows << row;
        return rows;
    }

private:
    // Temporary folder holding the tool's own connection settings; it is removed when the registry
    // object goes away.
    QTemporaryDir m_SettingsDir;
    std::unique_ptr<TdmSettings> m_Settings;
    std::unique_ptr<TdmModuleManager> m_Registry;
};

// "zax", "nivomon", "davezav", "udp"; "-" for none.
QString ModeText(TConnectionMode _Mode)
{
    // Drops the first two characters of the mode's name and lowercases the rest.
    return _Mode == cmNone ? QStringLiteral("-") : TConnectionManager::ModeName(_Mode).mid(2).toLower();
}

} // namespace

// --format may be given as "--format X" or "--format=X", and when repeated the last one wins.
// Without it the output is text.
int TCliApp::Modules(const QStringList &_Arguments)
{
    bool json = false;
    for (qsizetype i = 0; i < _Arguments.size(); ++i) {
        QString format;
        if (_Arguments.at(i) == QLatin1String("--format") && i + 1 < _Arguments.size())
            format = _Arguments.at(++i);
        else if (_Arguments.at(i).startsWith(QLatin1String("--format=")))
            format = _Arguments.at(i).mid(9);
        else
            return Usage(QStringLiteral("modules: unexpected argument %1").arg(_Arguments.at(i)));
        if (format != QLatin1String("json") && format != QLatin1String("text"))
            return Usage(QStringLiteral("unknown format %1 (json or text)").arg(format));
        json = format == QLatin1String("json");
    }

    const TCliRegistry registry;
    // Only a registry that is not open and reports an error fails; one that is closed with no
    // error goes on and lists whatever cdsModule holds.
    if (!registry.Registry().IsOpen() && !registry.Registry().Database().LastError().isEmpty())
        return Fail(ecOperation,
            QStringLiteral("the module registry cannot be opened: %1")
                .arg(registry.Registry().Database().LastError()));
    const TMemData &modules = registry.Registry().cdsModule();
    QList<int> rows;
    for (int row = 0; row < modules.RecordCount(); ++row)
        rows << row;
    // Sorted by name, ignoring case; a stable sort keeps the registry's order for equal names.
    std::stable_sort(rows.begin(), rows.end(), [&](int _Left, int _Right) {
        return modules.RowText(_Left, QStringLiteral("NAME"))
                   .compare(modules.RowText(_Right, QStringLiteral("NAME")), Qt::CaseInsensitive)
            < 0;
    });

    QJsonArray list;
    for (const int row : rows) {
        const auto text
            = [&](const char *_Field) { return modules.RowText(row, QString::fromLatin1(_Field)); };
        const QString uid = text("UID");
        // Looks up the row's server by its UID_SERVER for the server name column.
        const TServerParameters server = registry.Registry().GetServerParameters(text("UID_SERVER"));
        // The stored password itself never leaves the registry, only whether there is one.
        const QJsonObject module { { QStringLiteral("uid"), uid }, { QStringLiteral("name"), text("NAME") },
            { QStringLiteral("mode"), ModeText(registry.ModeOf(uid)) },
            { QStringLiteral("server"), server.Name }, { QStringLiteral("identifier"), text("IDENTIFIER") },
            { QStringLiteral("macIdentifier"), text("MAC_IDENTIFIER") },
            { QStringLiteral("iccid"), text("ICCID") },
            { QStringLiteral("phoneNumber"), text("PHONE_NUMER") },
            { QStringLiteral("comment"), text("COMMENT") },
            { QStringLiteral("storedPassword"), !text("PASSWORD").isEmpty() } };
        list.append(module);
    }
    if (json) {
        // JSON is printed as an indented array of the objects built above.
        m_Out << QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented));
    } else {
        m_Out << Tr(QStringLiteral("name")) << '\t' << Tr(QStringLiteral("mode")) << '\t'
              << Tr(QStringLiteral("server")) << '\t' << Tr(QStringLiteral("identifier")) << '\t' << "UID\n";
        for (const QJsonValue &value : list) {
            const QJsonObject module = value.toObject();
            // The text identifier column shows the MAC identifier when there is one, otherwise the
            // plain identifier.
            const QString identifier = module[QStringLiteral("macIdentifier")].toString().isEmpty()
                ? module[QStringLiteral("identifier")].toString()
                : module[QStringLiteral("macIdentifier")].toString();
            // A tab or line break in a name would break the columns.
            const auto cell = [](QString _Text) {
                return _Text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
            };
            m_Out << cell(module[QStringLiteral("name")].toString()) << '\t'
                  << module[QStringLiteral("mode")].toString() << '\t'
                  << cell(module[QStringLiteral("server")].toString()) << '\t' << cell(identifier) << '\t'
                  << module[QStringLiteral("uid")].toString() << "\n";
        }
    }
    // Flushed so the listing is complete on the stream before the exit code is returned.
    m_Out.flush();
    return ecOk;
}

// Attaches a temporary directory client to the registry and asks it for the Zax connection
// parameters. Any UserMessage is kept as the failure text, with the last one winning. The signal
// and the client are detached before returning, whether the fetch succeeded or failed. The
// identifier is split into its first three characters (group) and the rest: "ABC12345" gives group
// "ABC" and identifier "12345".
bool TCliApp::FetchFromDirectory(TdmModuleManager &_Registry, const QString &_ServerUid,
    const QString &_Identifier, TCliSession::TOptions &_Options, quint16 &_Port, QString &_Message)
{
    TdmModuleManager &registry = _Registry;
    TQivNextClientOptions options;
    // Extra CA certificates are taken from the environment for the directory connection.
    options.ExtraCaCertificates = TQivNextClientOptions::CaFromEnvironment();
    TQivNextClient client(options);
    registry.SetQivNextClient(&client);
    QString warning;
    const QMetaObject::Connection said = QObject::connect(&registry, &TdmModuleManager::UserMessage,
        [&warning](bool, const QString &_Text) { warning = _Text; });
    const QHash<QString, QString> settings = { { QStringLiteral("ZAX_SERVER"), _ServerUid },
        { QStringLiteral("ZAX_GROUP_IDENTIFIER"), _Identifier.left(3) },
        { QStringLiteral("ZAX_IDENTIFIER"), _Identifier.mid(3) } };
    TConnectorConfig config;
    const bool fetched
        = registry.ApplyQivNextParameters(cmZax, [&settings](const QString &_Name) { return settings.value(_Name); }, config);
    QObject::disconnect(said);
    registry.SetQivNextClient(nullptr);
    if (!fetched) {
        _Message = warning.simplified();
        m_DirectoryFailed = true;
        return false;
    }
    _Options.ModuleAddress = config.ServerAddress;
    // The fetched address and port replace those from the registry entry, and the port is cut to
    // 16 bits.
    _Port = quint16(config.ServerPort);
    m_ZaxOwnIdentifier = config.OwnIdentifier;
    return true;
}

// Needs exactly one registry row matching by name or UID. The mode starts as cmUSB and is
// overwritten by GetModuleFromManager. Each mode then fills the connection options, refusing a
// conflicting --address.
bool TCliApp::SelectModule(
    const QString &_Module, TCliSession::TOptions &_Options, quint16 &_Port, QString &_Message)
{
    const TCliRegistry registry;
    const QList<int> rows = registry.Find(_Module);
    if (rows.isEmpty()) {
        _Message
            = QStringLiteral("no module %1 in the registry ('konfex-cli modules' lists them)").arg(_Module);
        return false;
    }
    if (rows.size() > 1) {
        _Message = QStringLiteral("%1 names several modules of the registry; give its UID").arg(_Module);
        return false;
    }
    const TMemData &modules = registry.Registry().cdsModule();
    const QString uid = modules.RowText(rows.first(), QStringLiteral("UID"));
    TConnectionMode mode = cmUSB;
    registry.Registry().GetModuleFromManager(uid, mode);
    switch (mode) {
    case cmUSB:
        // A module reached over USB takes nothing from the registry.
        return true;
    case cmUDP:
        // The conflict is only raised when UDP with an address was already chosen; otherwise the
        // registry's mode and IDENTIFIER replace what was given.
        if (_Options.Mode == cmUDP && !_Options.ModuleAddress.isEmpty()) {
            _Message = QStringLiteral("--module and --address exclude each other");
            return false;
        }
        _Options.Mode = cmUDP;
        _Options.ModuleAddress = modules.RowText(rows.first(), QStringLiteral("IDENTIFIER"));
        return true;
    case cmZax: {
        // The server's endpoint and the module's group and identifier.
        if (!_Options.ModuleAddress.isEmpty()) {
            _Message = QStringLiteral("--module and --address exclude each other");
            return false;
        }
        const TServerParameters server = registry.Registry().GetServerParameters(
            modules.RowText(rows.first(), QStringLiteral("UID_SERVER")));
        const QString identifier = modules.RowText(rows.first(), QStringLiteral("IDENTIFIER"));
        _Options.Mode = cmZax;
        _Options.ModuleAddress = server.Address;
        _Port = quint16(server.Port);
        // For a directory-type server, the stored address and port are only defaults: the
        // directory's answer replaces them, and a failed fetch fails the selection.
        if (server.ConfigType == TModuleDatabase::QivNextServerType
            && !FetchFromDirectory(registry.Registry(), server.Uid, identifier, _Options, _Port, _Message))
            return false;
        // The identifier is split as in FetchFromDirectory: first three characters as the group,
        // the rest as the identifier.
        _Options.Settings += { { QStringLiteral("ZAX_GROUP_IDENTIFIER"), identifier.left(3) },
            { QStringLiteral("ZAX_IDENTIFIER"), identifier.mid(3) } };
        return true;
    }
    case cmDaveZav: {
        // The relay's endpoint and the module's SIM identifier (kept as its MAC identifier).
        if (!_Options.ModuleAddress.isEmpty()) {
            _Message = QStringLiteral("--module and --address exclude each other");
            return false;
        }
        const TServerParameters server = registry.Registry().GetServerParameters(
            modules.RowText(rows.first(), QStringLiteral("UID_SERVER")));
        _Options.Mode = cmDaveZav;
        _Options.ModuleAddress = server.Address;
        _Port = quint16(server.Port);
        _Options.Settings += { { QStringLiteral("DAVEZAV_IDENTIFIER"),
            modules.RowText(rows.first(), QStringLiteral("MAC_IDENTIFIER")) } };
        return true;
    }
    case cmNivoMon: {
        // The receiver's endpoint (a receiver entry of the plain type) and the module's
        // hardware address.
        if (!_Options.ModuleAddress.isEmpty()) {
            _Message = QStringLiteral("--module and --address exclude each other");
            return false;
        }
        const TServerParameters server = registry.Registry().GetServerParameters(
            modules.RowText(rows.first(), QStringLiteral("UID_SERVER")));
        // Only a receiver entry of the NivoMon type that has its own address can be used.
        if (server.ConfigType != TModuleDatabase::NivoMonServerType || server.Address.isEmpty()) {
            _Message = QStringLiteral("the module's receiver has no address of its own");
            return false;
        }
        _Options.Mode = cmNivoMon;
        _Options.ModuleAddress = server.Address;
        _Port = quint16(server.Port);
        _Options.Settings += { { QStringLiteral("NIVOMON_IDENTIFIER"),
            modules.RowText(rows.first(), QStringLiteral("MAC_IDENTIFIER")) } };
        return true;
    }
    // Reached for cmNone and any other mode not handled above.
    default:
        _Message = QStringLiteral("the connection mode %1 is not available yet (usb, udp, zax, nivomon or davezav)")
                       .arg(ModeText(mode));
        return false;
    }
}
