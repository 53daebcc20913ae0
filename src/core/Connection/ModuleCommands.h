#pragma once

// The module's command language as the program speaks it: the command words it sends, the
// builders of the table commands, the checks that keep a value from becoming a command of its
// own, and the parsers of the replies the request engine itself reads (record counts and
// record lines). Every command line ends with CR LF; a reply ends with "OK" or "ERROR", which
// the data channel turns into the reply text or into a text holding "#ERROR#".
#include <QString>
#include <QtGlobal>

#include <optional>

namespace ModuleCommands {

inline constexpr const char *LineEnd = "\r\n";
// A property command: "PROP => " + key + "?" reads, "PROP => " + key + "=" + value writes.
inline constexpr const char *PropertyPrefix = "PROP => ";
inline constexpr qsizetype PropertyPrefixSize = 8;
// How the data channel hands over a refusal.
inline constexpr const char *ErrorReply = "#ERROR#";
// Lists in a job's Todo: items separated by CR; the words and arguments of a DoMultiTodos
// line separated by ETX; the tables of a reset list by ";".
inline constexpr QChar ListSeparator = u'\r';
inline constexpr QChar MultiTodoSeparator = QChar(0x03);
inline constexpr QChar TableListSeparator = u';';

// Property texts (sent as "PROP => " + text + CR LF).
inline constexpr const char *HardwareDescriptionKey = "Version:HW_Description";
inline constexpr const char *HardwareDescriptionRead = "Version:HW_Description?";
inline constexpr const char *UIDRead = "ID:UID?";
inline constexpr const char *SuperAdminPasswordCheck = "PERM:AP2=";
inline constexpr const char *AdminPasswordCheck = "PERM:AP1=";
inline constexpr const char *SuperAdminPasswordChange = "PERM:APC2=";
inline constexpr const char *AdminPasswordChange = "PERM:APC1=";
inline constexpr const char *FactoryConfigurationFlagRead = "NIVO:FCFF?";
inline constexpr const char *NoFactoryConfigurationReply = "NIVO:FCFF=0";
inline constexpr const char *FactoryConfigurationRead = "NIVO:FCFG?";
inline constexpr const char *RemoteStateOn = "REM:STATE=1";
inline constexpr const char *RemoteStateOff = "REM:STATE=0";
inline constexpr const char *RemoteStop = "REM:STOP=1";
inline constexpr const char *SystemLogEnable = "SLOG:ENABLED="; // + channel list
inline constexpr const char *SystemLogDebugOnly = "SLOG:ENABLED=DEBUG";
// The log channel of event-list changes, added to the channel list while following.
inline constexpr const char *EventListChannel = "DBEV";
inline constexpr const char *Status1Read = "REM:STS1?";
inline constexpr const char *Status2Read = "REM:STS2?";
inline constexpr const char *StatusContinued = "<cntd.>";
inline constexpr const char *OperatorListRead = "GSMState:OPL?";
inline constexpr const char *OperatorScanStart = "MDM1:CFG.OPSE=1";
inline constexpr const char *Modem1AtLog = "GSMState:ATLOG="; // + "1" or "0"
inline constexpr const char *Modem2AtLog = "GSMState:ATLOG1="; // + "1" or "0"
inline constexpr const char *ClockSet = "DateTime:NowStr="; // + time text
inline constexpr const char *ModuleRestart = "IPState:SRTime=86395";
inline constexpr const char *FactoryReset = "REM:FRESET=1";
inline constexpr const char *Arm = "Kestrel:ARM=1";
inline constexpr const char *Disarm = "Kestrel:DISARM=1";
inline constexpr const char *TestReport = "Kestrel:TESTR=1";
inline constexpr const char *AlarmStop = "Kestrel:ASTOP=1";
inline constexpr const char *ModemVersionRead = "FOTA:CFG.AVER?";
inline constexpr const char *ModemUpdateStart = "FOTA:CFG.ST=1";
// Flash transfer: a write ("FLASH:WR=" + address + "|" + data + "|" + checksum), the
// firmware's size and checksum (decimal), the voice area's base address, a block erase.
inline constexpr const char *FlashWritePrefix = "FLASH:WR=";
inline constexpr const char *FirmwareSizePrefix = "FLASH:FWSIZ=";
inline constexpr const char *FirmwareChecksumPrefix = "FLASH:FWCRC=";
inline constexpr const char *VoiceBaseRead = "FLASH:RBA?";
inline constexpr const char *FlashErasePrefix = "FLASH:BER=";

// Event reports of added, changed and deleted event records (sent as the command itself,
// + "1" or "0").
inline constexpr const char *EventReportAdd = "TAB => EVENTS<00>EVREP_ADD=";
inline constexpr const char *EventReportChange = "TAB => EVENTS<00>EVREP_CHONE=";
inline constexpr const char *EventReportDelete = "TAB => EVENTS<00>EVREP_DEL=";

// The words of a DoMultiTodos line.
inline constexpr const char *TodoAdd = "ADD";
inline constexpr const char *TodoModify = "MOD";
inline constexpr const char *TodoDelete = "DEL";
inline constexpr const char *TodoProperty = "PROP";

// "PROP => " + _Text + CR LF.
QString Property(const QString &_Text);
// Table commands, each ended by CR LF. An empty filter gives "::::".
QString TableState(const QString &_Table);
QString TableCount(const QString &_Table, const QString &_Filter);
QString TableSelect(const QString &_Table, const QString &_Filter, qint64 _FirstIndex, int _Count);
// Records counted back from the newest: position 1 is the newest.
QString TableSelectNewest(const QString &_Table, int _Position, int _Count);
QString TableReset(const QString &_Table);
QString TableDelete(const QString &_Table, const QString &_Filter);
QString TableAdd(const QString &_Table, const QString &_FieldText);
QString TableModify(const QString &_Table, const QString &_Filter, const QString &_FieldText);

// A CR or LF before the command's closing CR LF: the module would take the rest as a second
// command.
bool HasEmbeddedLineBreak(const QString &_Command);
// A CR, LF or ETX in a value that the program joins into a list: the value would split the
// list into commands of its own.
bool HasListBreak(const QString &_Value);

// The record count and the table's maximum from a count reply. With a filter the reply is
// "__ROWCNT=" + count + "," + "__ROWMAX=" + maximum; without, the table state, whose third
// line holds the maximum and fifth the count, each one character after the "=". Nullopt when
// the count cannot be read (a maximum that is missing gives 0).
struct TRecordCount
{
    int Count = 0;
    int Max = 0;
};
std::optional<TRecordCount> ParseRecordCount(const QString &_Reply, bool _Filtered);

// What a select reply (line feeds already removed) holds: the record lines are the pieces
// before its last CR, double CRs counting once; a record line starts with "<" + its index +
// ">". Lines that do not are skipped.
struct TRecordScan
{
    int Records = 0;
    int Skipped = 0;
    // The index in the last record line, when there is one.
    std::optional<qint64> LastIndex;
};
TRecordScan ScanRecords(const QString &_Reply);

} // namespace ModuleCommands
