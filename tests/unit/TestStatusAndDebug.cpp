// The status and diagnostics model without a module: the status reply and its display texts
// and marks, state notifications, the event list with its change reports and limits, debug
// lines and the module log file, the grid's CSV form and the identifier QR code.
#include "Common/Logger.h"
#include "Connection/DataSlot.h"
#include "DataModules/GridCsv.h"
#include "DataModules/ModuleLogMask.h"
#include "DataModules/StatusAndDebugDM.h"
#include "DataModules/TidQrCode.h"
#include "EventModelsFixture.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

using namespace KonfexTest;

namespace {

// A status reply from its values, in reply order.
QString Reply(const QStringList &_Values)
{
    // Each value is wrapped in angle brackets after the prefix, so { "3", "" } gives
    // REM:STS1=<3><>; an empty value still takes its slot.
    QString reply = QStringLiteral("REM:STS1=");
    for (const QString &value : _Values)
        reply += u'<' + value + u'>';
    return reply;
}

// Twenty-nine values in reply order. Index 4 is REL2 and index 11 is SIMID, as the tests below use
// them. Index 12 is the only empty value. "12340" at index 13 and "E-UTRAN" at index 14 are the
// values behind the PWR and ACT checks, so both appear even in a 15-value reply.
const QStringList FullValues { "3", "2026-12-13 10:15:00", "8.2.14", "0", "1", "1", "1", "1", "0", "1", "1",
    "8936301234567890123", "", "12340", "E-UTRAN", "Telekom HU", "NM-3A7F0C91B2", "EG915U EU", "2", "1", "0",
    "-1", "0", "1", "1", "internet", "1.4.2", "86400", "7200" };

// An event record line as the module sends it: index, uid, time, type, ctab, name, CID
// user, code, partition, zone, then the 34 channel states.
QString EventLine(int _Index, const QString &_Uid, const QString &_Time, const QString &_Name,
    const QString &_Channels = QStringLiteral("*R+-"))
{
    // The type 1, the SRVEV ctab and the CID user, code, partition and zone are fixed. Only the
    // index, uid, time and name vary between events.
    QString line = QStringLiteral("<%1><%2><%3><1><SRVEV><%4><4521><602><00><000>")
                       .arg(_Index)
                       .arg(_Uid, _Time, _Name);
    // Channels beyond _Channels are padded with "-". With the default "*R+-", M1 is "*", M2 is
    // "R", M3 is "+" and M4 to M34 are "-".
    for (int i = 0; i < 34; ++i)
        line += u'<' + (i < _Channels.size() ? QString(_Channels.at(i)) : QStringLiteral("-")) + u'>';
    return line;
}

// Starts every test at password level 2 and records each MessageRequested signal as "type:text".
// Its helpers read three things: the flat status record, the display list of key and text rows,
// and whole columns of a table.
class StatusAndDebug : public EventModelsFixture
{
protected:
    StatusAndDebug()
    {
        Setting("ADMIN_PASSWORD_LEVEL").SetAsInteger(2);
        QObject::connect(
            &Model(), &TdmStatusAndDebug::MessageRequested, [this](TMessageType _Type, const QString &_Text) {
                m_Messages << QStringLiteral("%1:%2").arg(_Type).arg(_Text);
            });
    }
    // Tests switch the default locale to Hungarian so numbers use a decimal comma. Restoring C
    // here keeps that from reaching later tests.
    ~StatusAndDebug() override { QLocale::setDefault(QLocale::c()); }

    TdmStatusAndDebug &Model() const { return m_Session->StatusAndDebug(); }
    QString Text(const char *_Name) const { return Model().Localizer().Text(QString::fromLatin1(_Name)); }

    // "(none)" means no row exists for the key. An empty string means the row exists but shows
    // nothing. The GST and SCNT cases depend on this difference.
    QString Shown(const QString &_Key) const
    {
        TMemData &list = Model().mdModuleStatus2();
        const int row = list.FindRow({ QStringLiteral("ITEM.KEY") }, { _Key });
        return row < 0 ? QStringLiteral("(none)") : list.RowText(row, QStringLiteral("ITEM.VALUE.TEXT"));
    }
    // Reads the current record of the flat status table. A null ARM there means the reply was not
    // stored.
    QVariant Flat(const char *_Field) const
    {
        return Model().mdModuleStatus().FieldByName(QLatin1String(_Field)).Value();
    }
    QStringList Column(TMemData &_Table, const char *_Field) const
    {
        QStringList values;
        for (int row = 0; row < _Table.RecordCount(); ++row)
            values << _Table.RowText(row, QLatin1String(_Field));
        return values;
    }
};

} // namespace

TEST_F(StatusAndDebug, StatusReplyFillsTheRecordAndTheDisplayList)
{
    // With Hungarian as the default locale, PWR 12340 is shown as "12,34 V".
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    struct TCase
    {
        const char *Name;
        int Values;
        bool RecordFilled;
    };
    for (const TCase c : { TCase { "29 values", 29, true }, TCase { "24 values", 24, true },
             TCase { "too few", 15, false } }) {
        SCOPED_TRACE(c.Name);
        // Both tables are reset so that each case starts without the previous case's record or
        // display rows.
        Model().InitModuleStatus();
        Model().InitModuleStatus2();
        m_Log.Clear();
        // mid(0, n) sends only the first n values. This shows how a short reply is handled.
        Model().GetStatusSucces(Reply(FullValues.mid(0, c.Values)));
        EXPECT_EQ(!Flat("ARM").isNull(), c.RecordFilled);
        if (c.RecordFilled) {
            EXPECT_EQ(Flat("GUTM").toInt(), 0); // empty GUTM stored as 0
            EXPECT_EQ(Flat("FWV").toString(), QStringLiteral("8.2.14"));
            // TAST is only filled by the 29-value reply. Replies of 24 values or fewer leave it
            // null or empty.
            EXPECT_EQ(Flat("TAST").isNull() || Flat("TAST").toString().isEmpty(), c.Values < 25);
        } else {
            // When the reply is too short to store, the record stays null and a log line gives the
            // count of values received.
            EXPECT_FALSE(m_Log.Matching(QStringLiteral("holds 15 values")).isEmpty());
        }
        // The display shows whatever came.
        EXPECT_EQ(Shown(QStringLiteral("PWR")), QStringLiteral("12,34 V"));
        EXPECT_EQ(Shown(QStringLiteral("ACT")), Text("StatusItemActEUTRAN"));
        EXPECT_EQ(Shown(QStringLiteral("REL2")), c.Values >= 5 ? Text("Active") : QString());
        EXPECT_EQ(Shown(QStringLiteral("S4S")), c.Values >= 22 ? Text("ServerState0") : QString());
    }
    // SIMID is copied into the module's property.
    EXPECT_EQ(Property("SYS:ID.SIM1").AsString(), FullValues.at(11));
}

TEST_F(StatusAndDebug, AnEmptyIntegerCancelsTheRecordButNotTheDisplay)
{
    QStringList values = FullValues;
    values[4] = QString(); // REL2
    // REL2 is empty, which leaves the whole flat record null. The display list still gets a text
    // for every key, and REL2's text is empty.
    Model().GetStatusSucces(Reply(values));
    EXPECT_TRUE(Flat("ARM").isNull());
    EXPECT_EQ(Shown(QStringLiteral("ARM")), Text("Disarmed"));
    EXPECT_EQ(Shown(QStringLiteral("REL2")), QString());
}

TEST_F(StatusAndDebug, DisplayTextsAndMarks)
{
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    struct TCase
    {
        const char *Key;
        const char *Value;
        QString Text;
        TdmStatusAndDebug::TMark Mark;
    };
    // Each row sets one key on the same model and checks both the shown text and the static Mark.
    // For example, PWR 8999 becomes "9,00 V" and is marked mkWrong, while 12340 is mkNormal. A
    // non-numeric "x" gives an empty text and mkPlain. GST and SCNT get no row in the display
    // list.
    const TCase cases[] = {
        { "PWR", "12340", QStringLiteral("12,34 V"), TdmStatusAndDebug::mkNormal },
        { "PWR", "8999", QStringLiteral("9,00 V"), TdmStatusAndDebug::mkWrong },
        { "PWR", "x", QString(), TdmStatusAndDebug::mkPlain },
        { "ACT", "LTE-X", QStringLiteral("LTE-X"), TdmStatusAndDebug::mkPlain },
        { "TAST", "2", Text("Disabled"), TdmStatusAndDebug::mkDifferent },
        { "S2S", "7", QString(), TdmStatusAndDebug::mkPlain },
        { "S2S", "x", QStringLiteral("?"), TdmStatusAndDebug::mkPlain },
        { "S3S", "3", Text("ServerState3"), TdmStatusAndDebug::mkWrong },
        { "RFP", "7", QStringLiteral("?"), TdmStatusAndDebug::mkPlain },
        { "RFP", "1", Text("RssiValue1"), TdmStatusAndDebug::mkWrong },
        { "IN3", "0", Text("Active"), TdmStatusAndDebug::mkDifferent },
        // Shown over USB only.
        { "GST", "Wait for SIM", QStringLiteral("(none)"), TdmStatusAndDebug::mkWrong },
        { "GUTM", "60", QStringLiteral("60 ") + Text("Second"), TdmStatusAndDebug::mkPlain },
        { "SCNT", "3", QStringLiteral("(none)"), TdmStatusAndDebug::mkPlain },
    };
    // The cases run in order on one model, so the TAST check after the loop relies on the TAST=2
    // case having shown "Disabled".
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Key) + "=" + c.Value);
        Model().SetModuleStatusValue(QLatin1String(c.Key), QLatin1String(c.Value));
        EXPECT_EQ(Shown(QLatin1String(c.Key)), c.Text);
        EXPECT_EQ(TdmStatusAndDebug::Mark(QLatin1String(c.Key), QLatin1String(c.Value)), c.Mark);
    }
    // TAST 5 leaves the previous text.
    Model().SetModuleStatusValue(QStringLiteral("TAST"), QStringLiteral("5"));
    // A TAST value of 5 maps to no text, so the text from the earlier TAST=2 case stays.
    EXPECT_EQ(Shown(QStringLiteral("TAST")), Text("Disabled"));
}

TEST_F(StatusAndDebug, StateNotifications)
{
    // A full reply fills the record first, and RFP is set to 3 so that the MRSSI cases build on
    // the text "RssiValue3".
    Model().GetStatusSucces(Reply(FullValues));
    Model().SetModuleStatusValue(QStringLiteral("RFP"), QStringLiteral("3"));
    struct TCase
    {
        const char *Name;
        int Level;
        bool PowerUser;
        const char *Information;
        const char *Key;
        QString Shown;
    };
    // The cases run in order and each builds on the previous display. At level 0 the notification
    // is ignored and ARM stays "Disarmed" from the reply. At level 1, ARM=1 arms it. "{ARM=0}=1"
    // splits into three parts on "=", so it is dropped and "Armed" stays. The MRSSI value is added
    // in parentheses only for a power user.
    const TCase cases[] = {
        { "no login: ignored", 0, false, "{ARM=1}", "ARM", Text("Disarmed") },
        { "arming", 1, false, "{ARM=1}", "ARM", Text("Armed") },
        { "three parts: ignored", 1, false, "{ARM=0}=1", "ARM", Text("Armed") },
        { "MRSSI for a power user", 1, true, "{MRSSI=-71}", "RFP",
            Text("RssiValue3") + QStringLiteral(" (-71)") },
        { "MRSSI otherwise", 1, false, "{MRSSI=-72}", "RFP", Text("RssiValue3") },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Setting("ADMIN_PASSWORD_LEVEL").SetAsInteger(c.Level);
        Setting("POWER_USER").SetAsBoolean(c.PowerUser);
        Model().ReceiveModuleStatusInformation(QStringLiteral("STATE"), QLatin1String(c.Information));
        EXPECT_EQ(Shown(QLatin1String(c.Key)), c.Shown);
    }
    // Besides the display text, the arming notification also writes ARM=1 into the flat record.
    EXPECT_EQ(Flat("ARM").toInt(), 1);
}

TEST_F(StatusAndDebug, EventLinesChangeReportsAndTheLimit)
{
    TMemData &events = Model().mdEvents();
    EXPECT_TRUE(Model().AppendEvent(
        EventLine(1, QStringLiteral("AAA"), QStringLiteral("0"), QStringLiteral("Első"))));
    EXPECT_TRUE(Model().AppendEvent(
        EventLine(2, QStringLiteral("BBB"), QStringLiteral("soon"), QStringLiteral("Második"))));
    ASSERT_EQ(events.RecordCount(), 2);
    // The time "0" is read as epoch zero in local time.
    EXPECT_EQ(events.RowValue(0, QStringLiteral("TIMESTAMP")).toDateTime(),
        QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime));
    // A time that is not a number leaves TIMESTAMP null instead of filling in the current time.
    EXPECT_TRUE(events.RowValue(1, QStringLiteral("TIMESTAMP")).isNull()); // never "now"
    EXPECT_EQ(events.RowText(0, QStringLiteral("M3")), QStringLiteral("?")); // "+" stored as "?"
    EXPECT_EQ(Model().EventStatusHint(QStringLiteral("?")), Text("NewEvent"));

    struct TCase
    {
        const char *Name;
        const char *Information;
        const char *Uid;
        const char *Field;
        QString Value; // "(gone)": the event is deleted
    };
    // Change reports have the form "n$verb$uid$payload". A mod report carries :<FIELD=value>:
    // pairs, an add report carries a full record, and a del report carries only the uid. The cases
    // share one table in order, so "unknown field ignored" checks that NAME still holds the value
    // set by the third case. CCODE maps to CID_CODE. A second add with an existing uid changes
    // nothing.
    const TCase cases[] = {
        { "channel state", "1$mod$AAA$:<M1=E>:", "AAA", "M1", QStringLiteral("E") },
        { "channel state not stored", "1$mod$AAA$:<M2=+>:", "AAA", "M2", QStringLiteral("?") },
        { "name kept as sent", "1$mod$AAA$:<NAME=Új név>:", "AAA", "NAME", QStringLiteral("Új név") },
        { "module's field name", "1$mod$AAA$:<CCODE=130>:", "AAA", "CID_CODE", QStringLiteral("130") },
        { "unknown field ignored", "1$mod$AAA$:<XYZ=1>:", "AAA", "NAME", QStringLiteral("Új név") },
        { "unknown uid ignored", "9$mod$ZZZ$:<M1=E>:", "AAA", "M1", QStringLiteral("E") },
        { "add", "3$add$CCC$<CCC><100><1><SRVEV><Harmadik><4521><602><00><000><*>", "CCC", "NAME",
            QStringLiteral("Harmadik") },
        { "add again: nothing", "3$add$CCC$<CCC><100><1><SRVEV><Más><4521><602><00><000><*>", "CCC", "NAME",
            QStringLiteral("Harmadik") },
        { "delete", "2$del$BBB", "BBB", "NAME", QStringLiteral("(gone)") },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The reports are decoded as UTF-8 because the names contain accented letters.
        Model().ReceiveEvents(QStringLiteral("DBEV"), QString::fromUtf8(c.Information));
        const int row = events.FindRow({ QStringLiteral("UID") }, { QLatin1String(c.Uid) });
        EXPECT_EQ(row < 0 ? QStringLiteral("(gone)") : events.RowText(row, QLatin1String(c.Field)), c.Value);
    }
    // BBB was deleted and CCC was appended by the add report, leaving the original order.
    EXPECT_EQ(Column(events, "UID"), (QStringList { "AAA", "CCC" }));
    // A chunk of the follow's read that holds an event already reported adds it once.
    Model().RefreshEvents(
        EventLine(3, QStringLiteral("CCC"), QStringLiteral("100"), QStringLiteral("Harmadik")) + u'\r'
        + EventLine(4, QStringLiteral("DDD"), QStringLiteral("100"), QStringLiteral("Negyedik")) + u'\r');
    // CCC came from the add report, so this read does not add it a second time. Only DDD is new.
    EXPECT_EQ(Column(events, "UID"), (QStringList { "AAA", "CCC", "DDD" }));
    EXPECT_FALSE(m_Log.Matching(QStringLiteral("Unknown field")).isEmpty());

    // The limit: the 1001st event drops the oldest and the cursor goes to the newest.
    events.EmptyTable();
    // Sets the limit to 1000 and fills the table exactly to it with uids U0 to U999.
    Setting("EVENTS_MAX_COUNT").SetAsInteger(1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(Model().AppendEvent(
            EventLine(i, QStringLiteral("U%1").arg(i), QStringLiteral("1"), QStringLiteral("e"))));
    // The cursor is moved to the first row so that the next check shows the append moving it to
    // the new last record.
    events.First();
    // Going over the limit makes AppendEvent return false. It still appends the new event and
    // drops the oldest one, U0.
    EXPECT_FALSE(Model().AppendEvent(
        EventLine(1000, QStringLiteral("U1000"), QStringLiteral("1"), QStringLiteral("e"))));
    EXPECT_EQ(events.RecordCount(), 1000);
    EXPECT_EQ(events.RowText(0, QStringLiteral("UID")), QStringLiteral("U1"));
    EXPECT_EQ(events.FieldByName(QStringLiteral("UID")).AsString(), QStringLiteral("U1000"));
}

TEST_F(StatusAndDebug, DebugLinesTheirLimitAndTheModuleLogFile)
{
    // The module logger writes into this temporary folder, which is removed when the test ends.
    QTemporaryDir logs;
    Model().StartModuleLogger(logs.path());
    TMemData &debug = Model().mdDebug();

    // At level 0, debug lines are kept out of both the table and the log file.
    Setting("ADMIN_PASSWORD_LEVEL").SetAsInteger(0);
    Model().ReceiveDebugInformation(
        QStringLiteral("DEBUG"), QStringLiteral("(7)Hidden"), false, -1, QDateTime());
    EXPECT_EQ(debug.RecordCount(), 0);

    Setting("ADMIN_PASSWORD_LEVEL").SetAsInteger(1);
    // The number in parentheses becomes IDENTIFIER 12 and is cut from the EVENT text. The log file
    // keeps the whole line.
    Model().ReceiveDebugInformation(
        QStringLiteral("DEBUG"), QStringLiteral("(12)Boot done"), false, -1, QDateTime());
    // The PIN here and the user name and password in the next line are masked in the file, while
    // the APN "internet" is written unchanged.
    Model().ReceiveDebugInformation(
        QStringLiteral("GSMA"), QStringLiteral("AT+CPIN=\"7391\""), false, -1, QDateTime());
    Model().ReceiveDebugInformation(QStringLiteral("GSMA"),
        QStringLiteral("AT+QICSGP=1,1,\"internet\",\"joe\",\"s3cret\",1"), false, -1, QDateTime());
    ASSERT_EQ(debug.RecordCount(), 3);
    EXPECT_EQ(debug.RowText(0, QStringLiteral("EVENT")), QStringLiteral("Boot done"));
    EXPECT_EQ(debug.RowValue(0, QStringLiteral("IDENTIFIER")).toInt(), 12);

    // The file is flushed before it is read, so that lines still held by the logger are on disk.
    Model().ModuleLogger()->Flush();
    const QStringList files = QDir(logs.path()).entryList({ QStringLiteral("*_module.log") }, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(logs.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("DEBUG: (12)Boot done")));
    EXPECT_FALSE(text.contains(QStringLiteral("Hidden")));
    EXPECT_FALSE(text.contains(QStringLiteral("7391")));
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(text.contains(QStringLiteral("joe")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"internet\"")));

    // The 501st line drops the oldest.
    Setting("DEBUG_RECORDCOUNT_LIMIT").SetAsInteger(500);
    // Empties the debug table so that the 501 lines below are the only records.
    Model().InitDebug();
    // Identifiers run from 1 to 501. The 501st line pushes out the line with identifier 1, so the
    // first row has identifier 2.
    for (int i = 1; i <= 501; ++i)
        Model().ReceiveDebugInformation(
            QStringLiteral("MSG"), QStringLiteral("(%1)line").arg(i), false, -1, QDateTime());
    EXPECT_EQ(debug.RecordCount(), 500);
    EXPECT_EQ(debug.RowValue(0, QStringLiteral("IDENTIFIER")).toInt(), 2);
}

TEST_F(StatusAndDebug, AFollowThatCouldNotStartIsNotShownAsFollowing)
{
    Setting("EVENTS_FOLLOW").SetAsBoolean(true);
    // An empty result means the follow started. The ChunksIncomplete marker means it could not
    // start, and that clears Following.
    Model().ShowEvents(QString());
    EXPECT_TRUE(Model().Following());
    Model().ShowEvents(QLatin1String(TDataSlot::ChunksIncomplete));
    EXPECT_FALSE(Model().Following());
}

TEST(ModuleLogMask, SecretsOfTheModemDialogueAreHidden)
{
    const struct
    {
        const char *Line;
        const char *Masked;
    } cases[] = {
        { "GSMA: AT+CPIN=1234", "GSMA: AT+CPIN=****" },
        { "GSMA: at+cpin=\"1234\"", "GSMA: at+cpin=\"****\"" },
        { "GSMA: AT+CGAUTH=1,1,\"user\",\"pw\"", "GSMA: AT+CGAUTH=1,1,\"****\",\"****\"" },
        { "GSMA: AT+QICSGP=1,1,\"apn\",\"u\",\"p\",1", "GSMA: AT+QICSGP=1,1,\"apn\",\"****\",\"****\",1" },
        { "GSMA: AT+CSQ", "GSMA: AT+CSQ" },
    };
    // AT commands match in any case. Quotes stay around masked values. For QICSGP only the user
    // name and password are masked, not the APN. AT+CSQ carries nothing to mask and passes through
    // unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(MaskModuleLogLine(QString::fromUtf8(c.Line)), QString::fromUtf8(c.Masked));
}

TEST_F(StatusAndDebug, SavedCsvReadsBackAsTheGrid)
{
    // Python's csv module reads the saved file back on its own, so the check does not depend on
    // this program's parser. The test is skipped where python3 is not installed.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 missing";
    TMemData &events = Model().mdEvents();
    // The name contains the delimiter ";" and double quotes, so it only reads back correctly if
    // the writer quotes and escapes it.
    Model().AppendEvent(
        EventLine(1, QStringLiteral("AAA"), QStringLiteral("0"), QStringLiteral("Név; \"idézett\"")));
    // The time "x" leaves TIMESTAMP null, so its cell must read back as empty.
    Model().AppendEvent(EventLine(2, QStringLiteral("BBB"), QStringLiteral("x"), QStringLiteral("Sima")));
    const QStringList fields { QStringLiteral("UID"), QStringLiteral("NAME"), QStringLiteral("TIMESTAMP"),
        QStringLiteral("M1") };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.csv"));
    // The header row uses the given captions, not the field names.
    ASSERT_TRUE(SaveTableToCsv(events, fields, { "Azonosító", "Név", "Idő", "M1" }, path));

    QProcess reader;
    reader.start(python,
        { QStringLiteral("-c"),
            QStringLiteral("import csv,json,sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                           "    print(json.dumps(list(csv.reader(f, delimiter=';'))))"),
            path });
    ASSERT_TRUE(reader.waitForFinished(20000));
    const QString json = QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    QStringList expected { QStringLiteral(
        "[[\"Azonos\\u00edt\\u00f3\", \"N\\u00e9v\", \"Id\\u0151\", \"M1\"]") };
    QString rows;
    for (int row = 0; row < events.RecordCount(); ++row) {
        QStringList cells;
        for (const QString &field : fields) {
            QString cell = events.RowText(row, field);
            QString escaped;
            for (const QChar c : cell) {
                if (c == u'"' || c == u'\\')
                    escaped += u'\\' + QString(c);
                else if (c.unicode() > 127)
                    escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    escaped += c;
            }
            cells << u'"' + escaped + u'"';
        }
        rows += QStringLiteral(", [") + cells.join(QStringLiteral(", ")) + u']';
    }
    EXPECT_EQ(json, expected.first() + rows + u']');
}

TEST(TidQrCode, DecodesWithAnIndependentReader)
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) missing";
    // An empty identifier gives a matrix of size 0.
    EXPECT_EQ(TidQrCode(QString()).Size, 0);
    for (const QString &tid : { QStringLiteral("NM-3A7F0C91B2"), QStringLiteral("12345678901234567890") }) {
        const TQrMatrix matrix = TidQrCode(tid);
        ASSERT_GT(matrix.Size, 0);
        // A plain bitmap (PBM) with the quiet zone of four modules, four pixels a module.
        const int scale = 4;
        // Four modules of quiet zone on each side add 8 modules. For example, a 21-module code
        // gives (21 + 8) * 4 = 116 pixels a side.
        const int side = (matrix.Size + 8) * scale;
        // In the plain PBM format, P1 is followed by the width and height, and then one digit per
        // pixel, where 1 is black.
        QByteArray image = QStringLiteral("P1\n%1 %1\n").arg(side).toLatin1();
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Removing the 4-module margin maps pixels 0 to 15 to modules -4 to -1. Those fall
                // outside the matrix and stay white.
                const int mx = x / scale - 4;
                const int my = y / scale - 4;
                const bool dark
                    = mx >= 0 && my >= 0 && mx < matrix.Size && my < matrix.Size && matrix.At(mx, my);
                image += dark ? "1 " : "0 ";
            }
            image += '\n';
        }
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("tid.pbm")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
        file.close();
        QProcess reader;
        // With --raw, zbarimg prints only the decoded text, so the output compares directly with
        // the identifier.
        reader.start(zbar, { QStringLiteral("--quiet"), QStringLiteral("--raw"), file.fileName() });
        ASSERT_TRUE(reader.waitForFinished(20000));
        EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), tid);
    }
}
