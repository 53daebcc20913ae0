#pragma once

#include "DataModules/Operation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <stdexcept>

struct sqlite3;
class TLocalizer;

// A failed database operation; what() and Message() carry SQLite's own text.
class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const QString &_Message)
        : std::runtime_error(_Message.toStdString())
        , m_Message(_Message)
    { }
    const QString &Message() const { return m_Message; }

private:
    QString m_Message;
};

// One stored column of a record and its value as text, in the table's column order.
struct TDbField
{
    QString Name;
    QString Value;
};
using TDbFields = QList<TDbField>;

// A statement with its values bound as text, one "?" each, in order.
struct TSqlStatement
{
    QString Text;
    QStringList Names; // the column of each value
    QStringList Values;

    bool IsEmpty() const { return Text.isEmpty(); }
    // The statement and its values for the log, with every password column's value masked.
    QString LogText() const;
};

// The rows of a query: the column names and each row's values in that order.
struct TDbRows
{
    QStringList Columns;
    QList<QVariantList> Rows;

    qsizetype Count() const { return Rows.size(); }
    // The value of _Column in row _Row; an invalid QVariant when there is no such column.
    QVariant Value(qsizetype _Row, const QString &_Column) const;
};

// The statement that writes one record of _Table for _Operation: an INSERT of every field
// (append, clone), an UPDATE of every field but UID selected by UID (edit), a DELETE selected by
// UID (delete), nothing for opNone. Throws EDatabaseError when a table or column name is not a
// plain identifier or the record has no UID where one is needed.
TSqlStatement BuildSqlStatement(TOperation _Operation, const QString &_Table, const TDbFields &_Fields);

// The three-character group code of a central server's password: "-" removed, upper case; 21
// characters beginning with "100" give "256"; otherwise the first two characters as hexadecimal
// digits give first - 16 * second + 256 in three upper-case hexadecimal digits. A password too
// short or not hexadecimal there gives "000" and clears *_Defined.
QString GroupCodeFromPassword(const QString &_Password, bool *_Defined = nullptr);

// The local registry database "ModuleManager.mm3", shared with the maker's other programs: the
// working copy in the user's common folder, made once from the installation's template. The
// connection never creates a file, never waits for a lock (a locked database fails at once),
// enforces foreign keys and leaves the journal mode as the file has it. Opening upgrades the
// schema step by step, each step one transaction with its marker in FUNCTIONS written last.
// Every value reaches SQLite as a bound parameter. Main thread only.
class TModuleDatabase
{
public:
    static inline const QString DatabaseFileName = QStringLiteral("ModuleManager.mm3");
    static inline const QString ModuleType = QStringLiteral("C65D5A2948"); // :P_MODULE_TYPE
    // Server types that own a configuration row, and the direct-IP network type that has none.
    static inline const QString CloudServerType = QStringLiteral("FCBEFB21ED");
    static inline const QString NivoMonServerType = QStringLiteral("45B0413608");
    static inline const QString QivNextServerType = QStringLiteral("5CEBAF651F");
    static inline const QString NetworkServerType = QStringLiteral("B42DB1CBCF");
    // The registry's queries; their parameters are bound by name.
    static const QString ModulesQuery;
    static const QString ServersQuery;
    static const QString ServerInUseQuery;

    // _OwnerName: the data module whose name the log senders carry.
    explicit TModuleDatabase(const QString &_OwnerName = QStringLiteral("dmModuleManager"));
    ~TModuleDatabase();
    TModuleDatabase(const TModuleDatabase &) = delete;
    TModuleDatabase &operator=(const TModuleDatabase &) = delete;

    // Copies the template of _CommonDataPath to the working copy in _UserCommonDataPath when
    // the copy is missing (through a temporary file, readable by the owner only), and makes an
    // existing working copy the database. Returns DatabaseIsAvailable().
    bool Prepare(const QString &_CommonDataPath, const QString &_UserCommonDataPath);
    bool DatabaseIsAvailable() const { return !m_FileName.isEmpty(); }
    const QString &FileName() const { return m_FileName; }

    // Closes, then opens the connection, checks INFORMATIONS and runs the upgrade. False, with
    // the failure logged and the connection closed, when the file is not available, cannot be
    // opened, is locked or cannot be upgraded; a later Open may succeed.
    bool Open();
    void Close();
    bool IsOpen() const { return m_Db != nullptr; }
    // The text of the last failure of Open, PostModule or PostServer.
    const QString &LastError() const { return m_LastError; }

    // Runs a query with named parameters (":P_MODULE_TYPE" → "P_MODULE_TYPE"), bound as text.
    TDbRows Select(const QString &_Sql, const QVariantMap &_Parameters = {}) const;
    // Every row of one of the registry's tables.
    TDbRows SelectTable(const QString &_Table) const;

    // Writes one module record in one transaction. On failure rolls back, logs the error and
    // the statement (secrets masked) and throws EDatabaseError.
    void PostModule(TOperation _Operation, const TDbFields &_Module);
    // Writes one server record and, by _ServerType, its configuration row in one transaction;
    // an edited configuration row that does not exist is inserted. Failure as PostModule.
    void PostServer(TOperation _Operation, const QString &_ServerType, const TDbFields &_Server,
        const TDbFields &_Config);

    // Whether a write failed because another connection holds the database.
    static bool IsLockedMessage(const QString &_Message);
    // What a saving dialog shows for a failed write: DatabaseIsLocked for a lock, else the text.
    static QString SaveFailureText(const TLocalizer &_Localizer, const QString &_Message);

private:
    QString Sender(const QString &_Method) const;
    QString ErrorText() const;
    // Executes one statement with its values bound as text; the number of rows it changed.
    int Execute(const QString &_Sql, const QStringList &_Values = {}) const;
    void Rollback() const;
    // Runs _Body between BEGIN IMMEDIATE and COMMIT; _Body keeps in _Current the statement it
    // runs, which a failure logs under _Method before the rollback and the throw.
    void WriteInTransaction(
        const QString &_Method, const std::function<void(TSqlStatement &_Current)> &_Body);
    int Execute(const TSqlStatement &_Statement) const { return Execute(_Statement.Text, _Statement.Values); }
    void UpdateDatabaseShema();
    bool HasMarker(const QString &_Marker) const;
    bool HasColumn(const QString &_Table, const QString &_Column) const;
    void AddColumn(const QString &_Table, const QString &_Column, const QString &_Type) const;
    template <typename TStep> void RunUpgradeStep(const QString &_Marker, TStep _Step);
    void UpdateZaxGroupCode() const;

    QString m_OwnerName;
    QString m_FileName;
    QString m_LastError;
    sqlite3 *m_Db = nullptr;
};
