/*
 * Keeps the module and server records of a SQLite file and upgrades its schema. Prepare copies the
 * template file into the user's data folder once and sets the file name that Open uses. Open
 * connects, turns on foreign keys, checks the file by reading its INFORMATIONS table and runs the
 * marked upgrade steps, closing again on any failure. Writes go through WriteInTransaction, which
 * wraps BuildSqlStatement's parameterised statements in one immediate transaction and rolls back,
 * logs and rethrows on error. TStatement owns each prepared statement for one Execute or Select,
 * and all methods share the connection handle and the last error text.
 */
#include "DataModules/ModuleDatabase.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sqlite3.h>

// Select's map binding drops the leading colon, so the map key for :P_MODULE_TYPE is
// P_MODULE_TYPE.
const QString TModuleDatabase::ModulesQuery
    = QStringLiteral("SELECT * FROM MODULE WHERE UID_MODULE_TYPE = :P_MODULE_TYPE ORDER BY UID");
// The left join gives a server with no limitation row a NULL type, so it is listed for every
// module type. A limited server is listed only for the types it names.
const QString TModuleDatabase::ServersQuery
    = QStringLiteral("SELECT S.*  \n"
                     "FROM SERVER S\n"
                     "LEFT JOIN SERVER_LIMITATION L ON S.UID = L.UID_SERVER\n"
                     "WHERE (L.UID_MODULE_TYPE IS NULL) OR (L.UID_MODULE_TYPE = :P_MODULE_TYPE) \n"
                     "ORDER BY S.UID");
// The modules of the maker's other programs on a server (this program's own are in the table).
const QString TModuleDatabase::ServerInUseQuery = QStringLiteral("SELECT UID FROM MODULE\n"
                                                                 "WHERE UID_SERVER = :P_SERVER\n"
                                                                 "AND UID_MODULE_TYPE <> :P_MODULE_TYPE\n"
                                                                 "ORDER BY UID\n"
                                                                 "LIMIT 1");

namespace {

const QString c_Uid = QStringLiteral("UID");

// Table and column names come from the program, never from outside; anything but a plain
// identifier is refused rather than put into a statement.
void CheckIdentifier(const QString &_Name)
{
    // "MODULE" and "USER_NAME" pass. A name with a space, quote or semicolon throws before any SQL
    // is formed.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(_Name).hasMatch())
        throw EDatabaseError(QStringLiteral("Invalid identifier: \"%1\"").arg(_Name));
}

bool IsSecretColumn(const QString &_Name)
{
    // A column whose name contains PASSWORD in any case, such as USER_PASSWORD, has its value
    // hidden in LogText.
    return _Name.contains(QStringLiteral("PASSWORD"), Qt::CaseInsensitive);
}

QString UidOf(const TDbFields &_Fields)
{
    // The first field named UID in any case wins. A record without one throws, so an edit or
    // delete is never built without its key.
    for (const TDbField &field : _Fields)
        if (field.Name.compare(c_Uid, Qt::CaseInsensitive) == 0)
            return field.Value;
    throw EDatabaseError(QStringLiteral("The record has no UID"));
}

// The statement that runs the query; finalised when it leaves scope.
class TStatement
{
public:
    TStatement(sqlite3 *_Db, const QString &_Sql)
        : m_Db(_Db)
    {
        // Throws before preparing when Open has not succeeded or Close has run.
        if (!m_Db)
            throw EDatabaseError(QStringLiteral("The database is not open"));
        const QByteArray sql = _Sql.toUtf8();
        // Only the first statement in _Sql is compiled; any text after it is ignored.
        if (sqlite3_prepare_v2(m_Db, sql.constData(), int(sql.size()), &m_Statement, nullptr) != SQLITE_OK)
            Fail();
    }
    ~TStatement() { sqlite3_finalize(m_Statement); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;

    void Bind(int _Index, const QString &_Value)
    {
        const QByteArray text = _Value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because text goes out of
        // scope when Bind returns. Every value is bound as text.
        if (sqlite3_bind_text(m_Statement, _Index, text.constData(), int(text.size()), SQLITE_TRANSIENT)
            != SQLITE_OK)
            Fail();
    }
    void Bind(const QStringList &_Values)
    {
        // Positional binding needs exactly one value per parameter, so two values for a statement
        // with three throws rather than leaving one unbound.
        if (_Values.size() != sqlite3_bind_parameter_count(m_Statement))
            throw EDatabaseError(QStringLiteral("Parameter count mismatch"));
        for (qsizetype i = 0; i < _Values.size(); ++i)
            Bind(int(i) + 1, _Values[i]);
    }
    void Bind(const QVariantMap &_Parameters)
    {
        const int count = sqlite3_bind_parameter_count(m_Statement);
        for (int i = 1; i <= count; ++i) {
            // SQLite reports each name with its prefix character, so ":P_TABLE" is looked up as
            // P_TABLE. Every parameter must be in the map, extra map entries are ignored, and each
            // value goes in as its text.
            const QString name = QString::fromUtf8(sqlite3_bind_parameter_name(m_Statement, i)).mid(1);
            if (!_Parameters.contains(name))
                throw EDatabaseError(QStringLiteral("No value for parameter %1").arg(name));
            Bind(i, _Parameters.value(name).toString());
        }
    }
    // Steps once: true while a row is at hand.
    bool Next()
    {
        const int result = sqlite3_step(m_Statement);
        if (result == SQLITE_ROW)
            return true;
        // Any other result, such as SQLITE_BUSY on a locked file, throws with the connection's
        // message.
        if (result != SQLITE_DONE)
            Fail();
        return false;
    }
    QStringList Columns() const
    {
        QStringList columns;
        // Names are read from the prepared statement, so a query that returns no rows still
        // reports its columns.
        for (int i = 0; i < sqlite3_column_count(m_Statement); ++i)
            columns << QString::fromUtf8(sqlite3_column_name(m_Statement, i));
        return columns;
    }
    QVariant Column(int _Index) const
    {
        // Integers come back as qint64 and reals as double. Text, and any other storage class, is
        // read as UTF-8 text of the reported byte length.
        switch (sqlite3_column_type(m_Statement, _Index)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(m_Statement, _Index)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_Statement, _Index));
        default: {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_Statement, _Index));
            return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(m_Statement, _Index)));
        }
        }
    }

private:
    // Reads the connection's latest error, so it has to be called right after the failing call.
    [[noreturn]] void Fail() const { throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(m_Db))); }

    sqlite3 *m_Db;
    sqlite3_stmt *m_Statement = nullptr;
};

} // namespace

QString TSqlStatement::LogText() const
{
    QStringList shown;
    for (qsizetype i = 0; i < Values.size(); ++i)
        shown << (i < Names.size() && IsSecretColumn(Names[i]) && !Values[i].isEmpty()
                ? QStringLiteral("***")
                : QLatin1Char('\'') + Values[i] + QLatin1Char('\''));
    // A statement with no values logs only its text.
    return shown.isEmpty() ? Text
                           : Text + QStringLiteral(" [") + shown.join(QLatin1Char(',')) + QLatin1Char(']');
}

QVariant TDbRows::Value(qsizetype _Row, const QString &_Column) const
{
    // Column names match with case. An unknown column or a row out of range gives a null QVariant
    // rather than throwing.
    const qsizetype column = Columns.indexOf(_Column);
    if (column < 0 || _Row < 0 || _Row >= Rows.size())
        return {};
    return Rows[_Row].value(column);
}

TSqlStatement BuildSqlStatement(TOperation _Operation, const QString &_Table, const TDbFields &_Fields)
{
    TSqlStatement statement;
    // opNone gives an empty statement, which the Post methods check with IsEmpty and do not run.
    if (_Operation == opNone)
        return statement;
    // Every name is checked before any text is built, so one bad field name refuses the whole
    // statement.
    CheckIdentifier(_Table);
    for (const TDbField &field : _Fields)
        CheckIdentifier(field.Name);

    switch (_Operation) {
    case opAppend:
    // A clone inserts like an append: fields UID and NAME on MODULE give INSERT INTO
    // MODULE(UID,NAME) VALUES (?,?).
    case opClone: {
        QStringList names;
        QStringList marks;
        for (const TDbField &field : _Fields) {
            names << field.Name;
            marks << QStringLiteral("?");
            statement.Names << field.Name;
            statement.Values << field.Value;
        }
        statement.Text = QStringLiteral("INSERT INTO %1(%2) VALUES (%3)")
                             .arg(_Table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        break;
    }
    case opEdit: {
        // The UID is taken out of the SET list and bound last to match the final '?'. UID 5 and
        // NAME x give UPDATE MODULE SET NAME = ? WHERE UID = ? with values x and 5.
        const QString uid = UidOf(_Fields);
        QStringList sets;
        for (const TDbField &field : _Fields) {
            if (field.Name.compare(c_Uid, Qt::CaseInsensitive) == 0)
                continue;
            sets << field.Name + QStringLiteral(" = ?");
            statement.Names << field.Name;
            statement.Values << field.Value;
        }
        statement.Text
            = QStringLiteral("UPDATE %1 SET %2 WHERE UID = ?").arg(_Table, sets.join(QLatin1Char(',')));
        statement.Names << c_Uid;
        statement.Values << uid;
        break;
    }
    case opDelete:
        // Only the key is bound; the other fields matter only for the identifier check above.
        statement.Text = QStringLiteral("DELETE FROM %1 WHERE UID = ?").arg(_Table);
        statement.Names << c_Uid;
        statement.Values << UidOf(_Fields);
        break;
    case opNone:
        break;
    }
    return statement;
}

QString GroupCodeFromPassword(const QString &_Password, bool *_Defined)
{
    // The flag starts true and turns false only when the two leading characters are not hex
    // digits. The pointer may be null.
    if (_Defined)
        *_Defined = true;
    const QString password = QString(_Password).remove(QLatin1Char('-')).toUpper();
    // Dashes are removed and letters made upper case first, so a 21-character result beginning
    // with 100 maps straight to 256.
    if (password.size() == 21 && password.startsWith(QStringLiteral("100")))
        return QStringLiteral("256");
    bool firstIsHex = false;
    bool secondIsHex = false;
    const int first = password.left(1).toInt(&firstIsHex, 16);
    const int second = password.mid(1, 1).toInt(&secondIsHex, 16);
    // An empty or one-character password also fails here, because left or mid then gives an empty
    // text that is not hex.
    if (!firstIsHex || !secondIsHex) {
        if (_Defined)
            *_Defined = false;
        return QStringLiteral("000");
    }
    // A password starting 3A gives 3 - 16 * 10 + 256 = 99, written as three upper-case hex digits:
    // 063. Each digit ranges over 0 to 15, so the result lies between 16 and 271, that is, from
    // 010 to 10F.
    return QStringLiteral("%1").arg(first - 16 * second + 256, 3, 16, QLatin1Char('0')).toUpper();
}

TModuleDatabase::TModuleDatabase(const QString &_OwnerName)
    : m_OwnerName(_OwnerName)
{ }

TModuleDatabase::~TModuleDatabase()
{
    // Releases the connection when the object goes away.
    Close();
}

QString TModuleDatabase::Sender(const QString &_Method) const
{
    return _Method + QStringLiteral(" (") + m_OwnerName + QLatin1Char(')');
}

QString TModuleDatabase::ErrorText() const
{
    // A null handle after sqlite3_open_v2 means SQLite could not allocate the connection, so there
    // is no message to read from it.
    return m_Db ? QString::fromUtf8(sqlite3_errmsg(m_Db)) : QStringLiteral("out of memory");
}

bool TModuleDatabase::Prepare(const QString &_CommonDataPath, const QString &_UserCommonDataPath)
{
    // Cleared first, so a failed prepare leaves no file name.
    m_FileName.clear();
    const QString templateFile = QDir(_CommonDataPath).filePath(DatabaseFileName);
    const QString workingCopy = QDir(_UserCommonDataPath).filePath(DatabaseFileName);
    // An existing working copy is never overwritten; the template is copied only when no copy
    // exists yet.
    if (!QFileInfo::exists(workingCopy) && QFileInfo::exists(templateFile)) {
        QDir().mkpath(_UserCommonDataPath);
        // The copy holds the stored passwords: only its owner may read it. It appears under its
        // name only when complete.
        QFile source(templateFile);
        QSaveFile target(workingCopy);
        if (source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly)
            && target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && target.write(source.readAll()) == source.size() && target.commit()) {
            Log(ltInfo, Sender(QStringLiteral("Prepare")), QStringLiteral("Created ") + workingCopy);
        } else {
            // The message comes from whichever file failed: the source when its own error is set,
            // otherwise the target.
            Log(ltError, Sender(QStringLiteral("Prepare")),
                QStringLiteral("Cannot copy %1 to %2: %3")
                    .arg(templateFile, workingCopy,
                        source.error() != QFileDevice::NoError ? source.errorString()
                                                               : target.errorString()));
        }
    }
    // A working copy made earlier is used even when the template is missing.
    if (QFileInfo::exists(workingCopy))
        m_FileName = workingCopy;
    return DatabaseIsAvailable();
}

bool TModuleDatabase::Open()
{
    // Closing first means a repeated Open releases the earlier connection before making a new one.
    Close();
    m_LastError.clear();
    if (!DatabaseIsAvailable())
        return false;
    try {
        const QByteArray name = QFile::encodeName(m_FileName);
        // Without SQLITE_OPEN_CREATE a missing file fails instead of being created empty. A failed
        // open may still leave a handle, which Close in the handler frees.
        const int result = sqlite3_open_v2(name.constData(), &m_Db, SQLITE_OPEN_READWRITE, nullptr);
        if (result != SQLITE_OK)
            throw EDatabaseError(ErrorText());
        // A zero busy timeout makes a write that meets another connection's lock fail at once with
        // "database is locked", which SaveFailureText turns into the localized message.
        sqlite3_busy_timeout(m_Db, 0);
        // Foreign key enforcement is a per-connection setting, so it is set on every open.
        Execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        // Reading INFORMATIONS throws when the table is missing, so a file that is not a module
        // database is closed here.
        SelectTable(QStringLiteral("INFORMATIONS"));
    } catch (const EDatabaseError &e) {
        m_LastError = e.Message();
        Log(ltError, Sender(QStringLiteral("Connect")), m_LastError);
        Close();
        return false;
    }
    try {
        UpdateDatabaseShema();
    } catch (const EDatabaseError &e) {
        m_LastError = e.Message();
        Log(ltError, Sender(QStringLiteral("UpdatedatabaseShema")), m_LastError);
        Close();
        return false;
    }
    return true;
}

void TModuleDatabase::Close()
{
    // sqlite3_close_v2 defers the close while statements are unfinalised. The handle is dropped
    // either way, so later calls see the database as closed.
    if (m_Db) {
        sqlite3_close_v2(m_Db);
        m_Db = nullptr;
    }
}

int TModuleDatabase::Execute(const QString &_Sql, const QStringList &_Values) const
{
    TStatement statement(m_Db, _Sql);
    statement.Bind(_Values);
    // Steps to the end, so a statement that returns rows still runs fully, and a failure in any
    // step throws.
    while (statement.Next()) { }
    // sqlite3_changes counts rows changed by the latest INSERT, UPDATE or DELETE on this
    // connection; PostServer takes 0 as no row matched.
    return sqlite3_changes(m_Db);
}

TDbRows TModuleDatabase::Select(const QString &_Sql, const QVariantMap &_Parameters) const
{
    TStatement statement(m_Db, _Sql);
    statement.Bind(_Parameters);
    TDbRows rows;
    // Columns are taken before stepping, so an empty result still has them, and each row is a list
    // in the same order.
    rows.Columns = statement.Columns();
    while (statement.Next()) {
        QVariantList row;
        for (int i = 0; i < rows.Columns.size(); ++i)
            row << statement.Column(i);
        rows.Rows << row;
    }
    return rows;
}

TDbRows TModuleDatabase::SelectTable(const QString &_Table) const
{
    CheckIdentifier(_Table);
    return Select(QStringLiteral("SELECT * FROM ") + _Table);
}

void TModuleDatabase::Rollback() const
{
    // Rolls back only while a transaction is open. Its result is ignored, so the error that led
    // here is the one reported.
    if (m_Db && !sqlite3_get_autocommit(m_Db))
        sqlite3_exec(m_Db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TModuleDatabase::WriteInTransaction(
    const QString &_Method, const std::function<void(TSqlStatement &_Current)> &_Body)
{
    // current holds the statement in progress, so the debug log shows the one that failed, with
    // secret values masked.
    TSqlStatement current;
    try {
        // IMMEDIATE takes the write lock at once: another program's lock fails here, before
        // anything is written.
        current.Text = QStringLiteral("BEGIN IMMEDIATE");
        Execute(current);
        // The body runs its statements through _Current; an EDatabaseError from it rolls back
        // everything since BEGIN.
        _Body(current);
        current = TSqlStatement { QStringLiteral("COMMIT"), {}, {} };
        Execute(current);
    } catch (const EDatabaseError &e) {
        Rollback();
        m_LastError = e.Message();
        Log(ltError, Sender(_Method), m_LastError);
        Log(ltDebug, Sender(_Method), QStringLiteral("SQL = ") + current.LogText());
        // Rethrown so the caller can show the message, for example through SaveFailureText.
        throw;
    }
}

void TModuleDatabase::PostModule(TOperation _Operation, const TDbFields &_Module)
{
    WriteInTransaction(QStringLiteral("PostModule"), [&](TSqlStatement &_Current) {
        // An opNone request gives an empty statement, and the transaction then commits with no
        // change.
        _Current = BuildSqlStatement(_Operation, QStringLiteral("MODULE"), _Module);
        if (!_Current.IsEmpty())
            Execute(_Current);
    });
}

void TModuleDatabase::PostServer(
    TOperation _Operation, const QString &_ServerType, const TDbFields &_Server, const TDbFields &_Config)
{
    QString configTable;
    // An unknown server type leaves configTable empty, and only the SERVER row is written.
    if (_ServerType == CloudServerType)
        configTable = QStringLiteral("SERVER_CONFIG_CLOUD");
    else if (_ServerType == NivoMonServerType)
        configTable = QStringLiteral("SERVER_CONFIG_NIVOMON");
    else if (_ServerType == QivNextServerType)
        configTable = QStringLiteral("SERVER_CONFIG_QIVNEXT");

    WriteInTransaction(QStringLiteral("PostModule"), [&](TSqlStatement &_Current) {
        if (!configTable.isEmpty()) {
            // The configuration row is written first and the server row after it, in one
            // transaction, so both are written or neither.
            _Current = BuildSqlStatement(_Operation, configTable, _Config);
            // A server written by another program may lack its configuration row: an edit
            // then creates it instead of losing the address.
            if (!_Current.IsEmpty() && Execute(_Current) == 0 && _Operation == opEdit) {
                _Current = BuildSqlStatement(opAppend, configTable, _Config);
                Execute(_Current);
            }
        }
        _Current = BuildSqlStatement(_Operation, QStringLiteral("SERVER"), _Server);
        if (!_Current.IsEmpty())
            Execute(_Current);
    });
}

bool TModuleDatabase::IsLockedMessage(const QString &_Message)
{
    // The second text appears when BEGIN IMMEDIATE runs while a transaction is still open, and it
    // is treated as a lock as well.
    return _Message.contains(QStringLiteral("database is locked"), Qt::CaseInsensitive)
        || _Message.contains(
            QStringLiteral("cannot start a transaction within a transaction"), Qt::CaseInsensitive);
}

QString TModuleDatabase::SaveFailureText(const TLocalizer &_Localizer, const QString &_Message)
{
    return IsLockedMessage(_Message) ? _Localizer.Text(u"DatabaseIsLocked") : _Message;
}

bool TModuleDatabase::HasMarker(const QString &_Marker) const
{
    // Each upgrade step leaves one FUNCTIONS row named by its marker.
    return Select(QStringLiteral("SELECT 1 FROM FUNCTIONS WHERE FUNCTION = :P_FUNCTION"),
               { { QStringLiteral("P_FUNCTION"), _Marker } })
               .Count()
        > 0;
}

bool TModuleDatabase::HasColumn(const QString &_Table, const QString &_Column) const
{
    return Select(QStringLiteral(
                      "SELECT 1 FROM pragma_table_info(:P_TABLE) WHERE UPPER(name) = UPPER(:P_COLUMN)"),
               { { QStringLiteral("P_TABLE"), _Table }, { QStringLiteral("P_COLUMN"), _Column } })
               .Count()
        > 0;
}

// A column that an interrupted upgrade (or another program) has added already is kept.
void TModuleDatabase::AddColumn(const QString &_Table, const QString &_Column, const QString &_Type) const
{
    // _Type goes into the statement unchecked, because type texts such as VARCHAR2(20) hold
    // parentheses.
    CheckIdentifier(_Table);
    CheckIdentifier(_Column);
    if (!HasColumn(_Table, _Column))
        Execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(_Table, _Column, _Type));
}

template <typename TStep> void TModuleDatabase::RunUpgradeStep(const QString &_Marker, TStep _Step)
{
    // BEGIN is outside the try: if it fails, no transaction is open and nothing needs rolling
    // back.
    Execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // Checked inside the transaction: another program may have run the step meanwhile.
        if (!HasMarker(_Marker)) {
            _Step();
            Execute(QStringLiteral("INSERT INTO FUNCTIONS(FUNCTION) VALUES (?)"), { _Marker });
        }
        Execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // Any exception, not only a database error, rolls back both the step and its marker.
        Rollback();
        throw;
    }
}

void TModuleDatabase::UpdateDatabaseShema()
{
    // FUNCTIONS is created outside any step because every step's marker is stored in it.
    Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS FUNCTIONS (FUNCTION VARCHAR2(30)) "));
    const QString module = QStringLiteral("MODULE");
    // Steps run in this order, each in its own transaction. If one fails, the earlier ones stay
    // committed and the next Open resumes at the failed step.
    RunUpgradeStep(QStringLiteral("BILEX"), [&] {
        AddColumn(module, QStringLiteral("ICCID2"), QStringLiteral("VARCHAR2(20)"));
        AddColumn(module, QStringLiteral("PHONE_NUMER2"), QStringLiteral("VARCHAR2(30)"));
    });
    RunUpgradeStep(QStringLiteral("QIV.NEXT"), [&] {
        Execute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS SERVER_CONFIG_QIVNEXT(UID VARCHAR2(10) PRIMARY KEY,"
                           "ADDRESS VARCHAR2(60),PORT INTEGER,COMPANY VARCHAR2(60),USER_NAME VARCHAR2(60),"
                           "USER_PASSWORD VARCHAR2(60), PROTOCOL INTEGER, PASSWORD VARCHAR(50));"));
        // NOT EXISTS keeps a type row that already exists from being added twice; the same value
        // binds the first and third '?'.
        Execute(QStringLiteral("INSERT INTO SERVER_TYPE(UID,NAME) SELECT ?, ? "
                               "WHERE NOT EXISTS (SELECT 1 FROM SERVER_TYPE WHERE UID = ?)"),
            { QivNextServerType, QStringLiteral("Qiv.Next"), QivNextServerType });
    });
    RunUpgradeStep(QStringLiteral("MAC.ADDRESS"), [&] {
        AddColumn(module, QStringLiteral("MAC_IDENTIFIER"), QStringLiteral("VARCHAR2(50)"));
        AddColumn(module, QStringLiteral("PROTOCOL"), QStringLiteral("INTEGER"));
        // Identifiers of exactly 17 characters are copied unchanged into MAC_IDENTIFIER, and other
        // rows leave it null.
        Execute(
            QStringLiteral("UPDATE MODULE SET MAC_IDENTIFIER = IDENTIFIER WHERE LENGTH(IDENTIFIER) = 17"));
        // In the same transaction as its marker, so the group codes are given exactly once.
        UpdateZaxGroupCode();
    });
}

// Modules of a central server whose identifier has only its three-character module part get the
// server's group code in front.
void TModuleDatabase::UpdateZaxGroupCode() const
{
    // Lists the servers of this type whose configuration has protocol 1, together with the
    // configuration password that the code is made from.
    const TDbRows servers
        = Select(QStringLiteral("SELECT S.UID, C.PASSWORD FROM SERVER S "
                                "JOIN SERVER_CONFIG_NIVOMON C ON C.UID = S.UID_SERVER_CONFIG "
                                "WHERE S.UID_SERVER_TYPE = :P_TYPE AND C.PROTOCOL = 1 ORDER BY S.UID"),
            { { QStringLiteral("P_TYPE"), NivoMonServerType } });
    const QString sender = Sender(QStringLiteral("UpdateZaxGroupCode"));
    for (qsizetype i = 0; i < servers.Count(); ++i) {
        const QString server = servers.Value(i, QStringLiteral("UID")).toString();
        bool defined = true;
        // A password that gives no code still yields 000, which is prepended like any code; the
        // warning records that case.
        const QString code
            = GroupCodeFromPassword(servers.Value(i, QStringLiteral("PASSWORD")).toString(), &defined);
        if (!defined)
            Log(ltWarning, sender,
                QStringLiteral("ZAX server = %1: the password gives no group code, -> %2").arg(server, code));
        // Only identifiers of exactly three characters change: "A01" with code 063 becomes
        // "063A01", and the longer result no longer matches.
        const int changed = Execute(QStringLiteral("UPDATE MODULE SET IDENTIFIER = ? || IDENTIFIER WHERE "
                                                   "LENGTH(IDENTIFIER) = 3 AND UID_SERVER = ?"),
            { code, server });
        Log(ltDebug, sender,
            QStringLiteral("ZAX server = %1, -> %2, %3 module(s)").arg(server, code).arg(changed));
    }
}
