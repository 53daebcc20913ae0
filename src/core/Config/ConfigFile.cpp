/*
 * Saves the models' configuration as an encrypted archive and loads one back in two phases. Saving
 * puts the identification entry first, then one table file per table in TableEntries order, and
 * stores the built archive in one piece. Loading reads and decrypts the archive and judges its
 * identification entry. It then stages each table into a copy with its header columns and checks
 * every value; only when all of that passes does Commit fill the real tables. Commit backs up
 * every table it touches and restores all of them if any load throws. m_LastError carries the
 * reason for any failure back to the caller.
 */
#include "ConfigFile.h"

#include "ApplicationManager.h"
#include "Common/CipherKeys.h"
#include "Common/LogType.h"
#include "Common/SaveWhole.h"
#include "Config/ConfigArchive.h"
#include "Connection/ModuleConnection.h"
#include "DataModules/EventModels.h"
#include "DataModules/FieldRules.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleProperties.h"
#include "DataModules/PropertyConversions.h"
#include "DataModules/TableFile.h"
#include "DataModules/WriteMemdata.h"
#include "Version.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <memory>

namespace {

const QString c_SaveSender = QStringLiteral("SaveCfgToFile (dmMain)");
const QString c_LoadSender = QStringLiteral("LoadCfgFromFile (dmMain)");
const QString c_Properties = QStringLiteral("properties.mds");
const QString c_AdminPermissions = QStringLiteral("admin_permissions.mds");
// The module's own MAC property; Commit puts its previous value back after every properties load.
const QString c_Mac = QStringLiteral("DEV:UCFG.MAC");

// A field tag of 10 or more marks a locked field: staging skips it, the checks pass over it, and
// Commit keeps its value.
bool IsLocked(const TMemField &_Field)
{
    return _Field.Tag() >= 10;
}

// The column names of a table file's header line.
QStringList HeaderColumns(const QByteArray &_Data)
{
    // The UTF-8 byte order mark is dropped, the header runs up to the first newline, and a CR
    // before it is removed. For example, "A\tB\r\nrow" gives {"A","B"}, and empty data gives {""}.
    QByteArray data = _Data;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const qsizetype end = data.indexOf('\n');
    QString header = QString::fromUtf8(end < 0 ? data : data.left(end));
    if (header.endsWith(u'\r'))
        header.chop(1);
    return header.split(u'\t');
}

// A copy of a table's records (hidden ones included), to put back after a failed load.
struct TBackup
{
    // The live table that will be put back, and its copy; the shared_ptr lets the backup be copied
    // into a list.
    TMemData *Target = nullptr;
    std::shared_ptr<TMemData> Copy;
};

TBackup Backup(TMemData &_Target)
{
    // CheckBrowseMode posts any pending edit before copying. Calculated fields are left out of the
    // copy, and the filter is lifted so that hidden records are copied too.
    TBackup backup { &_Target, std::make_shared<TMemData>(_Target.Name()) };
    _Target.CheckBrowseMode();
    backup.Copy->CopyStructure(_Target, [](const TMemField &_Field) { return !_Field.Calculated(); });
    const bool filtered = _Target.Filtered();
    _Target.SetFiltered(false);
    backup.Copy->CopyRecords(_Target);
    _Target.SetFiltered(filtered);
    return backup;
}

void Restore(const TBackup &_Backup)
{
    // A pending edit or insert is cancelled first. Change handlers stay muted while the table is
    // emptied and refilled, and the cursor ends on the first record.
    TMemData &target = *_Backup.Target;
    if (target.State() != TMemData::dsBrowse && target.State() != TMemData::dsInactive)
        target.Cancel();
    target.Open();
    const TMemData::TMuteChanges mute(target);
    const bool filtered = target.Filtered();
    target.SetFiltered(false);
    target.EmptyTable();
    target.CopyRecords(*_Backup.Copy);
    target.SetFiltered(filtered);
    target.First();
}

} // namespace

// Data holds the raw file, which Commit parses again into the live table. Copy is the parse of
// that file used only for the checks. Columns lists what the file's header actually holds, which
// limits both the checks and the permission switches.
struct TConfigFile::TStaged
{
    QString Entry;
    QByteArray Data;
    TMemData *Target = nullptr;
    std::shared_ptr<TMemData> Copy;
    QStringList Columns;
};

const QStringList &TConfigFile::ReadExtensions()
{
    // Built once on first use; the current extension comes first, followed by the older ones that
    // are still read.
    static const QStringList extensions
        = { QString::fromLatin1(FileExtension), QStringLiteral(".cfgz4"), QStringLiteral(".cfgz6") };
    return extensions;
}

const QStringList &TConfigFile::TableEntries()
{
    // The index of each name must match TablesOf's list, since both are walked by the same index.
    static const QStringList entries = { c_Properties, QStringLiteral("shemas.mds"),
        QStringLiteral("inevents.mds"), QStringLiteral("uevcfg.mds"), QStringLiteral("serviceevents.mds"),
        QStringLiteral("inputs.mds"), QStringLiteral("voicecaptions.mds"), c_AdminPermissions };
    return entries;
}

TConfigFile::TConfigFile(TdmMain &_Main, TEventModels &_Models)
    : m_Main(_Main)
    , m_Models(_Models)
{ }

TLoadCfgFromFileResult TConfigFile::JudgeIdentification(const QString &_EntryName, int _Major)
{
    QString name = _EntryName;
    if (name.endsWith(QLatin1String(".info"), Qt::CaseInsensitive))
        name.chop(5);
    const QStringList parts = name.split(u'_');
    // split always returns at least one part, so first() is valid. For example,
    // "Kestrel4_5_PRO.info" with _Major 5 gives {"Kestrel4","5","PRO"} and lrSuccessful, while
    // "Kestrel4.info" has a single part and gives lrDifferentVersion.
    if (parts.first().compare(QLatin1String(FamilyWord), Qt::CaseInsensitive) != 0)
        return lrIncorrectVersion;
    if (parts.size() < 2 || parts.at(1) != QString::number(_Major))
        return lrDifferentVersion;
    return lrSuccessful;
}

namespace {

// The tables in the order of TableEntries.
QList<TMemData *> TablesOf(TdmMain &_Main, TEventModels &_Models)
{
    // The same order as TableEntries, index for index.
    return { &_Main.mdModuleProperties(), &_Models.dmShemas().mdShemas(), &_Models.dmInEvents().mdInEvents(),
        &_Models.dmUevCfg().mdUevCfg(), &_Models.dmServiceEvents().mdServiceEvents(), &_Main.mdInputs(),
        &_Models.dmVoiceCaptions().mdVoiceCaptions(),
        &_Models.dmAdminPermissions().mdAdminPermissionsInterface() };
}

} // namespace

bool TConfigFile::SaveCfgToFile(const QString &_FileName)
{
    m_LastError.clear();
    try {
        // The PRO flag, the connection state and UID_NEW all go into the identification entry, and
        // only there.
        const bool pro = m_Main.Setting(QStringLiteral("IS_PRO_VERSION")).AsBoolean();
        const bool connected = m_Main.Connection() != nullptr && m_Main.Connection()->Connected();
        QList<TConfigArchive::TEntry> entries;
        entries.append(
            { TApplicationManager::IdentificationFileName(Konfex::Version::Major, pro, false, true),
                TApplicationManager::IdentificationFileData(
                    QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                    QString::fromLatin1(Konfex::Version::Full), connected,
                    m_Main.Setting(QStringLiteral("UID_NEW")).AsString(), QString()) });
        // Each table is written through TTableFile under its entry name, in TableEntries order.
        const QList<TMemData *> tables = TablesOf(m_Main, m_Models);
        for (int i = 0; i < tables.size(); ++i)
            entries.append({ TableEntries().at(i), TTableFile::Write(*tables.at(i)) });
        QByteArray archive;
        QString error;
        // error is filled in by whichever step failed; SaveWhole is not reached when Build fails.
        if (!TConfigArchive::Build(entries, TCipherKeys::ConfigFilePassword(), archive, error)
            || !SaveWhole(_FileName, archive, error))
            m_LastError = error;
    } catch (const std::exception &_Error) {
        m_LastError = QString::fromUtf8(_Error.what());
    }
    if (m_LastError.isEmpty())
        return true;
    Log(ltError, c_SaveSender,
        QStringLiteral("File name = ") + _FileName + QStringLiteral("\r\n") + m_LastError);
    return false;
}

TLoadCfgFromFileResult TConfigFile::LoadCfgFromFile(const QString &_FileName)
{
    m_LastError.clear();
    // The refresh request is emitted on every return, failures included.
    const auto refresh = qScopeGuard([this] { emit m_Main.ActionsRefreshRequested(); });
    const auto fail = [&](const QString &_Why) {
        m_LastError = _Why;
        Log(ltError, c_LoadSender,
            QStringLiteral("File name = ") + _FileName + QStringLiteral("\r\n") + _Why);
        return lrUnsuccessful;
    };
    // fail records the reason, logs it with the file name and returns lrUnsuccessful.
    if (!QFileInfo(_FileName).isFile())
        return fail(QStringLiteral("the file does not exist"));
    QByteArray archive;
    QString error;
    if (!TConfigArchive::LoadFile(_FileName, archive, error))
        return fail(error);
    // Checking the signature first gives a plain message for files that are not ZIP archives.
    if (!TConfigArchive::IsArchive(archive))
        return fail(QStringLiteral("the file is not a ZIP archive"));
    QList<TConfigArchive::TEntry> entries;
    if (!TConfigArchive::Read(archive, TCipherKeys::ConfigFilePassword(), entries, error))
        return fail(QStringLiteral("the archive cannot be read (wrong password or damaged file): ") + error);

    // The result stays lrUnknownVersion when there is no .info entry. Only the first .info entry
    // is judged. Another family stops the load before anything is staged, while another major
    // version lets it go on.
    TLoadCfgFromFileResult result = lrUnknownVersion;
    for (const TConfigArchive::TEntry &entry : std::as_const(entries)) {
        if (entry.Name.endsWith(QLatin1String(".info"), Qt::CaseInsensitive)) {
            result = JudgeIdentification(entry.Name, Konfex::Version::Major);
            if (result == lrIncorrectVersion) {
                m_LastError
                    = QStringLiteral("the file belongs to another device family (%1)").arg(entry.Name);
                Log(ltWarning, c_LoadSender,
                    QStringLiteral("File name = ") + _FileName + QStringLiteral("\r\n") + m_LastError);
                return lrIncorrectVersion;
            }
            break;
        }
    }

    // Each table from the first entry whose name ends with the table's entry name.
    QList<TStaged> staged;
    const QList<TMemData *> tables = TablesOf(m_Main, m_Models);
    // Each table takes the first entry whose name ends, in any case, with its entry name. A table
    // with no such entry is skipped and its live table stays as it is. Any staging or check
    // refusal returns before Commit, so no model changes.
    for (int i = 0; i < tables.size(); ++i) {
        const QString &name = TableEntries().at(i);
        for (const TConfigArchive::TEntry &entry : std::as_const(entries)) {
            if (!entry.Name.endsWith(name, Qt::CaseInsensitive))
                continue;
            TStaged table;
            table.Entry = name;
            table.Data = entry.Data;
            table.Target = tables.at(i);
            if (!Stage(name, entry.Data, table) || !CheckValues(table))
                return fail(m_LastError);
            staged.append(table);
            break;
        }
    }
    // An archive that holds only the identification entry, or only unrelated names, is refused.
    if (staged.isEmpty())
        return fail(QStringLiteral("the archive holds no configuration table"));

    try {
        // Commit has already restored its backups before it rethrows, so this failure too leaves
        // the tables as they were.
        Commit(staged);
    } catch (const std::exception &_Error) {
        return fail(QString::fromUtf8(_Error.what()));
    }
    // A load that succeeded still reports an unknown or different version, so the caller can warn
    // about it; lrSuccessful is returned only after a matching identification.
    return result == lrUnknownVersion || result == lrDifferentVersion ? result : lrSuccessful;
}

// Comma-joined names of the locked property fields; it is appended to PropertyExceptions to form
// the list of columns that reading passes over.
QString TConfigFile::LockedProperties() const
{
    QStringList locked;
    const TMemData &properties = m_Main.mdModuleProperties();
    for (int i = 0; i < properties.FieldCount(); ++i) {
        if (IsLocked(properties.Field(i)))
            locked << properties.Field(i).Name();
    }
    return locked.join(u',');
}

bool TConfigFile::Stage(const QString &_Entry, const QByteArray &_Data, TStaged &_Staged)
{
    // The copy has the live table's structure without its calculated fields, so the file is parsed
    // exactly as Commit will parse it.
    _Staged.Copy = std::make_shared<TMemData>(_Staged.Target->Name());
    _Staged.Copy->CopyStructure(
        *_Staged.Target, [](const TMemField &_Field) { return !_Field.Calculated(); });
    _Staged.Columns = HeaderColumns(_Data);
    const bool properties = _Entry == c_Properties;
    try {
        TTableFile::Read(*_Staged.Copy, _Data,
            properties ? QString::fromLatin1(PropertyExceptions) + u',' + LockedProperties() : QString());
    } catch (const std::exception &_Error) {
        m_LastError = _Entry + QStringLiteral(": ") + QString::fromUtf8(_Error.what());
        return false;
    }
    // These tables are one record: the page binds to it, the write sends it.
    if ((properties || _Entry == c_AdminPermissions) && _Staged.Copy->RecordCount() != 1) {
        m_LastError
            = QStringLiteral("%1: %2 records instead of one").arg(_Entry).arg(_Staged.Copy->RecordCount());
        return false;
    }
    return true;
}

bool TConfigFile::CheckValues(const TStaged &_Staged)
{
    const bool properties = _Staged.Entry == c_Properties;
    const TFieldRules *rules
        = properties ? &TFieldRules::ModuleProperties() : TFieldRules::OfData(_Staged.Target->Name());
    const QStringList exceptions = QString::fromLatin1(PropertyExceptions).split(u',');
    const QSet<QString> skipped
        = properties ? QSet<QString>(exceptions.cbegin(), exceptions.cend()) : QSet<QString>();
    TRuleContext context = TRuleContext::Of(m_Main);
    // A file is checked as a super administrator would enter it: rights are the write's concern.
    context.PrivilegeLevel = plSuperAdmin;
    TMemData &copy = *_Staged.Copy;
    context.Record = &copy;
    int row = 0;
    for (copy.First(); !copy.Eof(); copy.Next()) {
        ++row;
        for (const QString &column : _Staged.Columns) {
            const TMemField *field = copy.FindField(column);
            const TMemField *target = _Staged.Target->FindField(column);
            // Only columns present in the file, known to both the copy and the live table, not
            // among the exceptions and not locked, are checked.
            if (field == nullptr || target == nullptr || skipped.contains(field->Name()) || IsLocked(*target))
                continue;
            const int tag = target->Tag();
            const QString value = field->AsString();
            QString refusal;
            // For properties only fields tagged as properties are checked; for other tables only
            // tags 1 and 2 are, and every other column passes unchecked.
            if (properties ? tag != ModuleProperties::TagProperty : (tag != 1 && tag != 2))
                continue;
            if (properties ? !PropertyConversions::IsSafePropertyValue(value) : !IsSafeTableValue(value))
                refusal = QStringLiteral("the value holds characters the module cannot take");
            else if (const TFieldRule *rule = rules != nullptr ? rules->Find(field->Name()) : nullptr;
                     rule != nullptr && field->DataType() != ftBoolean
                     && (rule->Kind == TFieldRule::fkRange || rule->Kind == TFieldRule::fkText)) {
                // Numbers, ranges, lengths and characters. The typing formats (masks, PINs,
                // identifiers) stay the editors' own: a module may hold a value of its own form
                // that the editor would not let a user type, and its file must load back.
                const TRuleResult result = rules->Check(field->Name(), value, context);
                if (!result.Ok())
                    refusal = result.Text;
            }
            if (!refusal.isEmpty()) {
                // Rows are counted from 1, giving messages like "inevents.mds, row 3, field NAME:
                // reason"; the first refusal ends the check.
                m_LastError = QStringLiteral("%1, row %2, field %3: %4")
                                  .arg(_Staged.Entry)
                                  .arg(row)
                                  .arg(field->Name(), refusal);
                return false;
            }
        }
    }
    return true;
}

void TConfigFile::Commit(const QList<TStaged> &_Staged)
{
    // Every table is backed up before anything changes. For the permissions entry, the underlying
    // permissions table is backed up as well, since SetSwitch changes rows there.
    QList<TBackup> backups;
    for (const TStaged &table : _Staged) {
        backups.append(Backup(*table.Target));
        if (table.Entry == c_AdminPermissions)
            backups.append(Backup(m_Models.dmAdminPermissions().mdAdminPermissions()));
    }
    const bool initPhase = m_Main.InitPhase();
    const bool importing = m_Main.Importing();
    // Both flags stay raised while the tables load; the guard puts back their earlier values on
    // every exit, including a rethrow.
    m_Main.SetInitPhase(true);
    m_Main.SetImporting(true);
    const auto flags = qScopeGuard([&] {
        m_Main.SetInitPhase(initPhase);
        m_Main.SetImporting(importing);
    });
    try {
        for (const TStaged &table : _Staged) {
            const QString &entry = table.Entry;
            if (entry == c_Properties) {
                TMemData &properties = m_Main.mdModuleProperties();
                properties.CheckBrowseMode();
                // The module's own MAC address and the locked properties keep their values.
                QHash<QString, QVariant> kept;
                for (int i = 0; i < properties.FieldCount(); ++i) {
                    const TMemField &field = properties.Field(i);
                    if (IsLocked(field) || field.Name() == c_Mac)
                        kept.insert(field.Name(), field.Value());
                }
                const TMemData::TMuteChanges mute(properties);
                TTableFile::Read(properties, table.Data,
                    QString::fromLatin1(PropertyExceptions) + u',' + LockedProperties());
                properties.Edit();
                for (auto it = kept.cbegin(); it != kept.cend(); ++it)
                    properties.FieldByName(it.key()).SetValue(it.value());
            } else if (entry == QLatin1String("shemas.mds")) {
                // These models parse the raw file again themselves.
                m_Models.dmShemas().LoadFromData(table.Data);
            } else if (entry == QLatin1String("inevents.mds")) {
                m_Models.dmInEvents().LoadFromData(table.Data);
            } else if (entry == QLatin1String("uevcfg.mds")) {
                m_Models.dmUevCfg().LoadFromData(table.Data);
            } else if (entry == QLatin1String("serviceevents.mds")) {
                m_Models.dmServiceEvents().LoadFromData(table.Data);
            } else if (entry == QLatin1String("inputs.mds")) {
                TMemData &inputs = m_Main.mdInputs();
                inputs.CheckBrowseMode();
                const TMemData::TMuteChanges mute(inputs);
                // The inputs table is read directly, with its change handlers muted for the whole
                // read.
                TTableFile::Read(inputs, table.Data);
            } else if (entry == QLatin1String("voicecaptions.mds")) {
                m_Models.dmVoiceCaptions().LoadFromData(table.Data);
            } else if (entry == c_AdminPermissions) {
                // The switches add and remove their rows as on the page.
                TdmAdminPermissions &permissions = m_Models.dmAdminPermissions();
                // Only switches that are both in the file's header and known to the copy are set;
                // a switch missing from the file keeps its current state.
                for (const TdmAdminPermissions::TProtection &protection :
                    TdmAdminPermissions::Protections()) {
                    const TMemField *field = table.Copy->FindField(protection.Switch);
                    if (field != nullptr && table.Columns.contains(protection.Switch, Qt::CaseInsensitive))
                        permissions.SetSwitch(protection.Switch, field->AsBoolean());
                }
            }
        }
    } catch (...) {
        // Any exception puts every backed-up table back in the order it was saved, then passes the
        // exception on to LoadCfgFromFile.
        for (const TBackup &backup : std::as_const(backups))
            Restore(backup);
        throw;
    }
    // The init phase is put back before the display companions are recomputed; importing stays
    // raised until the guard runs when Commit returns.
    m_Main.SetInitPhase(initPhase);
    m_Main.UpdateDisplayCompanions();
    // The property record is left in edit state whenever it is browsing and holds a record,
    // whether or not its file was in the archive.
    if (m_Main.mdModuleProperties().State() == TMemData::dsBrowse
        && m_Main.mdModuleProperties().RecordCount() > 0)
        m_Main.mdModuleProperties().Edit();
    // These settings and signals are reached only after every table has loaded without an
    // exception.
    m_Main.Setting(QStringLiteral("IMPORT")).SetAsBoolean(true);
    m_Main.Setting(QStringLiteral("ENABLE_WRITE")).SetAsBoolean(true);
    emit m_Main.InputsChanged();
    emit m_Main.ChannelsChanged();
}
