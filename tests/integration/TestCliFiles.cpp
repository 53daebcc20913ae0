// Crafted configuration files given to konfex-cli write and diff against konfex-sim in its own
// process. A malformed file (wrong types, a table without its records, a text form cut short,
// another encoding, a key given twice, control characters, a file without end) is refused
// before the module is touched: exit status 2, a message naming the line, table, record or
// field, and the simulator sees no connection at all. A value the field rules refuse is
// refused after the read with exit status 5, naming its place, and nothing is written.
#include "CliSimProcess.h"
#include "Config/ConfigSnapshot.h"
#include "TestHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using KonfexTest::WaitUntil;

namespace {

// konfex-cli's exit status for a usage error (a bad file) and a failed operation.
constexpr int c_Usage = 2;
constexpr int c_Operation = 5;

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

using KonfexTest::Save;

// A crafted file: the module's own configuration in one form, changed by the case.
struct TCrafted
{
    const char *Item;
    const char *Command; // write or diff
    std::function<QByteArray(QJsonObject _Json, QByteArray _Text)> Make;
    QStringList Says; // parts of the message
};

QByteArray Json(const QJsonObject &_Root)
{
    return QJsonDocument(_Root).toJson();
}

// _Root with _Change applied to table _Table's object.
QJsonObject WithTable(
    QJsonObject _Root, const char *_Table, const std::function<void(QJsonObject &)> &_Change)
{
    QJsonObject tables = _Root.value(S("tables")).toObject();
    QJsonObject table = tables.value(S(_Table)).toObject();
    _Change(table);
    tables.insert(S(_Table), table);
    _Root.insert(S("tables"), tables);
    return _Root;
}

// _Root with _Field of the record whose key is _Key (nullptr: the first record) set to _Value.
QJsonObject WithValue(
    const QJsonObject &_Root, const char *_Table, const char *_Key, const char *_Field, const QString &_Value)
{
    return WithTable(_Root, _Table, [&](QJsonObject &_Object) {
        const QString keyField = _Object.value(S("key")).toString();
        QJsonArray records = _Object.value(S("records")).toArray();
        for (qsizetype i = 0; i < records.size(); ++i) {
            QJsonObject record = records.at(i).toObject();
            if (_Key == nullptr ? i == 0 : record.value(keyField).toString() == S(_Key)) {
                record.insert(S(_Field), _Value);
                records.replace(i, record);
            }
        }
        _Object.insert(S("records"), records);
    });
}

QJsonObject WithProperty(QJsonObject _Root, const char *_Key, const QString &_Value)
{
    QJsonObject properties = _Root.value(S("properties")).toObject();
    properties.insert(S(_Key), _Value);
    _Root.insert(S("properties"), properties);
    return _Root;
}

// The 1-based number of the text form's line that starts with _Start.
int LineOf(const QByteArray &_Text, const QByteArray &_Start)
{
    const QList<QByteArray> lines = _Text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(_Start))
            return int(i + 1);
    }
    ADD_FAILURE() << "no line " << _Start.constData();
    return 0;
}

class CliFiles : public KonfexTest::TCliSimProcess
{
protected:
    // The simulator logs every command it executes.
    CliFiles()
        : TCliSimProcess({ S("--verbose") })
    { }

    void SetUp() override
    {
        TCliSimProcess::SetUp();
        const QString json = m_Dir.filePath(S("module.json"));
        const QString text = m_Dir.filePath(S("module.txt"));
        ASSERT_EQ(Cli({ S("read"), S("-o"), json }).Code, 0);
        ASSERT_EQ(Cli({ S("read"), S("--format"), S("text"), S("-o"), text }).Code, 0);
        QFile jsonFile(json), textFile(text);
        ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly) && textFile.open(QIODevice::ReadOnly));
        m_Json = QJsonDocument::fromJson(jsonFile.readAll()).object();
        m_Text = textFile.readAll();
        ASSERT_FALSE(m_Json.isEmpty());
    }

    // The simulator's report and frame counters: unchanged when nothing connected.
    QString Statistics()
    {
        const qsizetype from = ReadSim().size();
        m_Sim.write("stats\n");
        EXPECT_TRUE(WaitUntil([&] { return ReadSim().indexOf("reports from the program", from) >= 0; }));
        const QByteArray answer = m_SimOutput.mid(from);
        return QString::fromUtf8(answer.left(answer.indexOf('\n')));
    }

    // The commands the module executed since _From (a position in its log) that change it.
    QStringList ChangesSince(qsizetype _From)
    {
        ReadSim();
        QStringList commands;
        static const QRegularExpression command(S("<< (.*) >> "));
        for (const QString &line : QString::fromUtf8(m_SimLog.mid(_From)).split(u'\n')) {
            const QRegularExpressionMatch match = command.match(line);
            if (match.hasMatch())
                commands << match.captured(1).split(u'\r');
        }
        return KonfexTest::ModuleChanges(commands);
    }

    qsizetype LogPosition()
    {
        ReadSim();
        return m_SimLog.size();
    }

    QJsonObject m_Json;
    QByteArray m_Text;
};

TEST_F(CliFiles, AMalformedFileIsRefusedBeforeConnecting)
{
    const auto withRecords = [](const QJsonValue &_Records) {
        return [_Records](QJsonObject _Json, QByteArray) {
            return Json(WithTable(_Json, "INCF", [&](QJsonObject &_Table) {
                if (_Records.isUndefined())
                    _Table.remove(S("records"));
                else
                    _Table.insert(S("records"), _Records);
            }));
        };
    };
    const auto twice = [](QJsonObject _Json, QByteArray) {
        return Json(WithTable(_Json, "INCF", [](QJsonObject &_Table) {
            QJsonArray records = _Table.value(S("records")).toArray();
            for (const QJsonValue &record : records) {
                if (record.toObject().value(S("ID")).toString() == S("IN2")) {
                    QJsonObject copy = record.toObject();
                    copy.insert(S("NAME"), S("Másik"));
                    records.append(copy);
                    break;
                }
            }
            _Table.insert(S("records"), records);
        }));
    };
    const auto root = [](const char *_Key, const QJsonValue &_Value) {
        return [_Key, _Value](QJsonObject _Json, QByteArray) {
            _Json.insert(S(_Key), _Value);
            return Json(_Json);
        };
    };
    // The text form cut at the end of the first INCF record line.
    const auto cut = [](QJsonObject, QByteArray _Text) {
        const qsizetype section = _Text.indexOf("[table INCF ");
        const qsizetype header = _Text.indexOf('\n', section) + 1;
        const qsizetype record = _Text.indexOf('\n', header) + 1;
        return _Text.left(_Text.indexOf('\n', record) + 1);
    };
    // The text form with INCF's field line gone: its records have no key field to go by.
    const auto noFieldLine = [](QJsonObject, QByteArray _Text) {
        const qsizetype section = _Text.indexOf("[table INCF ");
        const qsizetype header = _Text.indexOf('\n', section) + 1;
        const qsizetype end = _Text.indexOf("\n[", header) + 1;
        return _Text.remove(header, end - header);
    };
    // A Latin-1 "á" in the name of INCF's record IN2.
    const auto latin1 = [](QJsonObject, QByteArray _Text) {
        const qsizetype line = _Text.indexOf("\nIN2\t") + 1;
        const qsizetype name = _Text.indexOf('\t', line) + 1;
        return _Text.insert(name, "Gar\xE1zs ");
    };
    const int latin1Line = LineOf(m_Text, "IN2\t");
    const auto control = [](const char *_Table, const char *_Key, const char *_Field, const QString &_Value) {
        return [=](QJsonObject _Json, QByteArray) {
            return Json(WithValue(_Json, _Table, _Key, _Field, _Value));
        };
    };
    // A valid file followed by spaces to beyond the size limit.
    const auto huge = [](QJsonObject _Json, QByteArray) {
        return Json(_Json) + QByteArray(TConfigSnapshot::MaxFileSize, ' ');
    };

    const QList<TCrafted> cases = {
        { "records {}", "write", withRecords(QJsonObject()),
            { S("table INCF"), S("\"records\""), S("an object") } },
        { "records null", "write", withRecords(QJsonValue::Null),
            { S("table INCF"), S("\"records\""), S("null") } },
        { "no records", "write", withRecords(QJsonValue::Undefined),
            { S("table INCF"), S("\"records\""), S("missing") } },
        { "text cut short", "write", cut, { S("the file is cut short"), S("# end") } },
        { "a table without its field line", "diff", noFieldLine,
            { S("table INCF: its key field ID is not in its field list") } },
        { "JSON cut short", "write",
            [](QJsonObject _Json, QByteArray) {
                const QByteArray whole = Json(_Json);
                return whole.left(whole.size() / 2);
            },
            { S("not valid JSON") } },
        { "Latin-1", "write", latin1, { S("line %1: not valid UTF-8").arg(latin1Line) } },
        { "Latin-1 to diff", "diff", latin1, { S("line %1: not valid UTF-8").arg(latin1Line) } },
        { "a key twice", "write", twice, { S("INCF[IN2]: the file holds this record twice") } },
        { "a key twice to diff", "diff", twice, { S("INCF[IN2]: the file holds this record twice") } },
        { "0x05 in a record", "write", control("INCF", "IN2", "NAME", S("A\x05") + S("B")),
            { S("INCF[IN2] NAME: holds the control character 0x05") } },
        { "0x07 in a record", "diff", control("INCF", "IN2", "NAME", S("A\x07") + S("B")),
            { S("INCF[IN2] NAME: holds the control character 0x07") } },
        { "NUL in a property", "write",
            [](QJsonObject _Json, QByteArray) {
                return Json(WithProperty(_Json, "SMSC4:CFG.NAME", QString(QChar(0)) + S("x")));
            },
            { S("property SMSC4:CFG.NAME: holds the control character 0x00") } },
        { "above the size limit", "write", huge, { S("larger than 16 MiB") } },
        { "version 99", "write", root("version", 99), { S("\"version\" must be 1, not 99") } },
        { "properties an array", "write", root("properties", QJsonArray { S("x") }),
            { S("\"properties\" must be an object"), S("not an array") } },
        { "tables a string", "write", root("tables", S("nope")),
            { S("\"tables\" must be an object"), S("not a string") } },
        { "a table a number", "diff",
            [](QJsonObject _Json, QByteArray) {
                QJsonObject tables = _Json.value(S("tables")).toObject();
                tables.insert(S("INEV"), 5);
                _Json.insert(S("tables"), tables);
                return Json(_Json);
            },
            { S("table INEV must be an object, not a number") } },
        { "a record a string", "write",
            [](QJsonObject _Json, QByteArray) {
                return Json(WithTable(_Json, "VFLIST", [](QJsonObject &_Table) {
                    QJsonArray records = _Table.value(S("records")).toArray();
                    records.append(S("x"));
                    _Table.insert(S("records"), records);
                }));
            },
            { S("table VFLIST, record"), S("must be an object, not a string") } },
        { "a value a number", "write",
            [](QJsonObject _Json, QByteArray) {
                return Json(WithTable(_Json, "INCF", [](QJsonObject &_Table) {
                    QJsonArray records = _Table.value(S("records")).toArray();
                    QJsonObject record = records.at(1).toObject();
                    record.insert(S("NAME"), 12);
                    records.replace(1, record);
                    _Table.insert(S("records"), records);
                }));
            },
            { S("INCF[IN2] NAME must be a string, not a number") } },
    };

    const QString file = m_Dir.filePath(S("crafted"));
    const QString before = Statistics();
    ASSERT_FALSE(before.isEmpty());
    const qsizetype log = LogPosition();
    for (const TCrafted &test : cases) {
        SCOPED_TRACE(test.Item);
        Save(file, test.Make(m_Json, m_Text));
        const KonfexTest::TCliResult result = Cli({ S(test.Command), file });
        EXPECT_EQ(result.Code, c_Usage) << result.Err.toStdString();
        for (const QString &part : test.Says)
            EXPECT_TRUE(result.Err.contains(part)) << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(file)) << result.Err.toStdString();
    }
    // An endless input is refused without reading it whole.
    const KonfexTest::TCliResult endless = Cli({ S("diff"), S("/dev/zero") });
    EXPECT_EQ(endless.Code, c_Usage);
    EXPECT_TRUE(endless.Err.contains(S("/dev/zero: larger than 16 MiB"))) << endless.Err.toStdString();

    // Not one of them connected.
    EXPECT_EQ(Statistics(), before);
    EXPECT_EQ(ChangesSince(log), QStringList());
}

TEST_F(CliFiles, TheFormsAsReadAreTakenWhole)
{
    // The files just read, and an empty table as [], go through without a word.
    const QString file = m_Dir.filePath(S("file"));
    const QJsonObject noEvents
        = WithTable(m_Json, "SRVEV", [](QJsonObject &_Table) { _Table.insert(S("records"), QJsonArray()); });
    for (const QByteArray &data : { Json(m_Json), m_Text, Json(noEvents) }) {
        Save(file, data);
        TConfigSnapshot snapshot;
        QString error;
        EXPECT_TRUE(TConfigSnapshot::Load(file, snapshot, error)) << error.toStdString();
    }
    EXPECT_TRUE(m_Text.endsWith("\n# end\n"));
    Save(file, m_Text);
    EXPECT_EQ(Cli({ S("diff"), file }).Code, 0);
    // A value with a tab and a line break survives the text form.
    TConfigSnapshot snapshot;
    QString error;
    ASSERT_TRUE(TConfigSnapshot::Parse(m_Text, snapshot, error)) << error.toStdString();
    snapshot.Properties[S("SMSC4:CFG.NAME")] = S("a\tb\r\nc");
    TConfigSnapshot back;
    ASSERT_TRUE(TConfigSnapshot::Parse(snapshot.ToText(), back, error)) << error.toStdString();
    EXPECT_EQ(back.Properties.value(S("SMSC4:CFG.NAME")), S("a\tb\r\nc"));
}

TEST_F(CliFiles, AValueTheRulesRefuseIsRefusedWithItsPlaceAndNothingIsWritten)
{
    struct TCase
    {
        const char *Item;
        QJsonObject Json;
        QStringList Says;
    };
    const QList<TCase> cases = {
        { "a name too long for its field", WithValue(m_Json, "INCF", "IN2", "NAME", QString(60, u'n')),
            { S("INCF[IN2] NAME") } },
        { "a property too long", WithProperty(m_Json, "SMSC4:CFG.NAME", QString(300, u'p')),
            { S("SMSC4:CFG.NAME") } },
        { "not a number", WithValue(m_Json, "INCF", "IN2", "ED", S("abc")),
            { S("INCF[IN2] ED: 'abc' is not a valid") } },
        // The module's notation cannot carry ">" and "~": they would read back different.
        { "a property with >", WithProperty(m_Json, "SMSC4:CFG.NAME", S("A>B")),
            { S("SMSC4:CFG.NAME"), S("no > ~") } },
        { "a record value with ~", WithValue(m_Json, "INEV", nullptr, "NAME", S("A~B")),
            { S("NAME"), S("no > ~") } },
        // An event type the module does not know makes the record vanish from every read.
        { "an unknown event type", WithValue(m_Json, "INEV", nullptr, "CTYPE", S("7")),
            { S("CTYPE"), S("1 (alarm) or 3 (recovery)") } },
    };
    const QString file = m_Dir.filePath(S("crafted.json"));
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Item);
        const qsizetype log = LogPosition();
        Save(file, Json(test.Json));
        const KonfexTest::TCliResult result = Cli({ S("write"), file });
        EXPECT_EQ(result.Code, c_Operation) << result.Err.toStdString();
        for (const QString &part : test.Says)
            EXPECT_TRUE(result.Err.contains(part)) << result.Err.toStdString();
        EXPECT_EQ(ChangesSince(log), QStringList());
    }

    // The same watch sees a write that goes through.
    const qsizetype log = LogPosition();
    Save(file, Json(WithValue(m_Json, "INCF", "IN2", "NAME", S("Garázskapu"))));
    const KonfexTest::TCliResult written = Cli({ S("write"), file });
    ASSERT_EQ(written.Code, 0) << written.Err.toStdString();
    EXPECT_FALSE(ChangesSince(log).isEmpty());
}

} // namespace
