// Configuration files against the simulated default module: an export is read back by other
// programs (Info-ZIP's unzip, Python's zipfile) and an archive made by them (Python writes the
// table files, Info-ZIP's zip encrypts them) imports; hostile and broken files are refused with
// a reason and leave the models exactly as they were; the identification entry decides the
// version result; a failed export leaves the previous file in place.
#include "Common/CipherKeys.h"
#include "Config/ConfigFile.h"
#include "Config/ConfigSnapshot.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ReadWriteChain.h"
#include "QStringPrinter.h"
#include "SessionOnEngineFixture.h"
#include "Version.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

using namespace KonfexTest;

namespace {

// Builds the QString from UTF-8, so literals with accented or control characters keep their bytes.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// Code stays -1 when the program never started, and any check of Code against 0 then fails.
struct TRun
{
    int Code = -1;
    QString Out;
    QString Err;
};

// A program of the test set-up (unzip, zip, python3), in _Dir.
TRun RunProgram(const QString &_Program, const QStringList &_Arguments, const QString &_Dir = QString())
{
    // An empty _Dir keeps the test's own working directory.
    QProcess process;
    if (!_Dir.isEmpty())
        process.setWorkingDirectory(_Dir);
    process.start(_Program, _Arguments);
    // A program missing from the machine fails the test with an install hint instead of waiting.
    // The empty TRun keeps Code at -1.
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << _Program.toStdString() << " does not start: install it (scripts/konfex.sh)";
        return {};
    }
    // Output is read only after the program has ended, so both streams are complete. A run longer
    // than 60 s fails the test, but whatever it wrote is still returned.
    EXPECT_TRUE(process.waitForFinished(60000));
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

// Reads every entry of an archive with Python's zipfile; prints a JSON object: the entry names
// in order, and per table file whether it starts with a byte-order mark, whether every line
// ends with CR LF, its header and its rows as objects.
const char *const c_PythonReader = R"(
import json, sys, zipfile
archive, password = sys.argv[1], sys.argv[2].encode()
result = {"names": [], "files": {}}
with zipfile.ZipFile(archive) as z:
    for info in z.infolist():
        result["names"].append(info.filename)
        data = z.read(info.filename, pwd=password)
        if not info.filename.endswith(".mds"):
            continue
        bom = data.startswith(b"\xef\xbb\xbf")
        text = data[3:].decode("utf-8") if bom else data.decode("utf-8")
        crlf = text.count("\n") == text.count("\r\n") and text.endswith("\r\n")
        lines = text.split("\r\n")[:-1]
        header = lines[0].split("\t")
        rows = [dict(zip(header, line.split("\t"))) for line in lines[1:]]
        result["files"][info.filename] = {"bom": bom, "crlf": crlf, "header": header, "rows": rows}
print(json.dumps(result))
)";

// Writes table files the way another installation would: UTF-8 with a byte-order mark, CR LF,
// a header and tab-separated rows. argv: folder, then file name and lines (separated by "|").
const char *const c_PythonWriter = R"(
import os, sys
folder = sys.argv[1]
for i in range(2, len(sys.argv), 2):
    lines = sys.argv[i + 1].split("|") if sys.argv[i + 1] else []
    with open(os.path.join(folder, sys.argv[i]), "wb") as f:
        f.write(b"\xef\xbb\xbf" + "".join(line + "\r\n" for line in lines).encode("utf-8"))
)";

// Extracts every entry (with the password) into a folder of the test's own.
const char *const c_PythonExtract = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        open(sys.argv[3] + "/" + info.filename, "wb").write(z.read(info.filename, pwd=sys.argv[2].encode()))
)";

// An unencrypted archive with entries of any name and content: argv archive, then name and a
// content ("zeros:N" for N zero bytes, else the text itself).
const char *const c_PythonRawZip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(2, len(sys.argv), 2):
        content = sys.argv[i + 1]
        data = bytes(int(content[6:])) if content.startswith("zeros:") else content.encode()
        z.writestr(sys.argv[i], data)
)";

// Each test starts from models read from the simulated default module and works in a temporary
// folder of its own, m_Work.
class ConfigFile : public SessionOnEngineFixture
{
protected:
    void SetUp() override
    {
        SessionOnEngineFixture::SetUp();
        ASSERT_TRUE(m_Work.isValid());
        // The professional line names its files "..._PRO_...".
        m_Main->Setting(S("IS_PRO_VERSION")).SetAsBoolean(true);
        m_Chain = std::make_unique<TReadWriteChain>(*m_Main, *m_Models);
        // Fills the models from the simulated module before each test, so every export carries the
        // module's values.
        ASSERT_TRUE(m_Chain->Run(TReadWriteChain::opRead, 20));
    }

    void TearDown() override
    {
        // The chain is released before the base tear-down, since it was built on the fixture's
        // main data and models.
        m_Chain.reset();
        SessionOnEngineFixture::TearDown();
    }

    QString Password() const { return TCipherKeys::ConfigFilePassword(); }
    QString Work(const char *_Name) const { return m_Work.filePath(S(_Name)); }
    // Each call returns a fresh TConfigFile, so the LastError of one load or save never carries
    // over to the next.
    TConfigFile File() const { return TConfigFile(*m_Main, *m_Models); }
    // What the models hold, as the command line compares it.
    QByteArray Model() const { return TConfigSnapshot::Capture(*m_Main, *m_Models).ToJson(); }

    QString Export(const char *_Name = "export.cfgor")
    {
        const QString fileName = Work(_Name);
        TConfigFile file = File();
        // A failed save fails the test with the loader's error text, but the path is still
        // returned.
        EXPECT_TRUE(file.SaveCfgToFile(fileName)) << file.LastError().toStdString();
        return fileName;
    }

    QJsonObject PythonRead(const QString &_Archive, const QString &_Password)
    {
        const TRun run = RunProgram(S("python3"), { S("-c"), S(c_PythonReader), _Archive, _Password });
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        // A failed Python run yields an empty object, and the checks on its fields then fail.
        return QJsonDocument::fromJson(run.Out.toUtf8()).object();
    }

    // The export's entries extracted into a fresh folder, for an archive built from them.
    QString Extracted(const QString &_Archive)
    {
        // m_Folders numbers the folders entries1, entries2 and so on, so two extractions in one
        // test never mix.
        const QString folder = m_Work.filePath(S("entries%1").arg(++m_Folders));
        EXPECT_TRUE(QDir().mkpath(folder));
        const TRun run
            = RunProgram(S("python3"), { S("-c"), S(c_PythonExtract), _Archive, Password(), folder });
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        return folder;
    }

    // Info-ZIP zip: _Files of _Folder, in order, encrypted with _Password, without paths.
    QString Zip(
        const QString &_Folder, const QStringList &_Files, const char *_Name, const QString &_Password)
    {
        const QString archive = Work(_Name);
        // The archive is removed first because Info-ZIP's zip adds to an existing archive rather
        // than replacing it. The cases below reuse archive names and depend on this.
        QFile::remove(archive);
        // The _Files are relative to _Folder, which is used as the working directory. -j stores
        // bare names and -q keeps zip quiet.
        const TRun run = RunProgram(
            S("zip"), QStringList { S("-q"), S("-j"), S("-P"), _Password, archive } + _Files, _Folder);
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        return archive;
    }

    QString RawZip(const char *_Name, const QStringList &_Entries)
    {
        const QString archive = Work(_Name);
        const TRun run
            = RunProgram(S("python3"), QStringList { S("-c"), S(c_PythonRawZip), archive } + _Entries);
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        return archive;
    }

    // Puts the record into edit mode only while it is browsing, so a record already being edited
    // is not switched again. The change is then posted.
    void SetProperty(const char *_Key, const QString &_Value)
    {
        TMemData &properties = m_Main->mdModuleProperties();
        if (properties.State() == TMemData::dsBrowse)
            properties.Edit();
        m_Main->Property(S(_Key)).SetAsString(_Value);
        properties.Post();
    }

    QTemporaryDir m_Work;
    std::unique_ptr<TReadWriteChain> m_Chain;
    int m_Folders = 0;
};

// This is the order the export's entries follow the identification entry, as the first test checks
// with unzip.
const QStringList c_Tables = { S("properties.mds"), S("shemas.mds"), S("inevents.mds"), S("uevcfg.mds"),
    S("serviceevents.mds"), S("inputs.mds"), S("voicecaptions.mds"), S("admin_permissions.mds") };

QString InfoName()
{
    // Formatted with the program's major version, so the identification entry always names the
    // running program's version.
    return S("Kestrel4_%1_PRO_MODEM_Z6.info").arg(Konfex::Version::Major);
}

} // namespace

TEST_F(ConfigFile, OtherReadersFindTheNineEntriesAndTheModulesValues)
{
    const QString archive = Export();

    // -Z1 lists the bare entry names, one per line, in archive order.
    const TRun list = RunProgram(S("unzip"), { S("-Z1"), archive });
    ASSERT_EQ(list.Code, 0) << list.Err.toStdString();
    EXPECT_EQ(list.Out.split(u'\n', Qt::SkipEmptyParts), QStringList { InfoName() } + c_Tables);
    const TRun test = RunProgram(S("unzip"), { S("-t"), S("-P"), Password(), archive });
    EXPECT_EQ(test.Code, 0) << test.Out.toStdString();
    // A wrong password must make the integrity test fail, which shows that the entries really are
    // encrypted.
    EXPECT_NE(RunProgram(S("unzip"), { S("-t"), S("-P"), S("WrongPassword0000000"), archive }).Code, 0);
    // Every entry is encrypted: without the password nothing reads.
    EXPECT_NE(RunProgram(S("python3"), { S("-c"), S(c_PythonReader), archive, S("") }).Code, 0);

    const QJsonObject read = PythonRead(archive, Password());
    const QJsonObject files = read.value(S("files")).toObject();
    // Only entries ending in .mds appear under "files", so the identification entry is not counted
    // here.
    ASSERT_EQ(files.size(), c_Tables.size());
    for (const QString &table : c_Tables) {
        const QJsonObject file = files.value(table).toObject();
        EXPECT_TRUE(file.value(S("bom")).toBool()) << table.toStdString();
        EXPECT_TRUE(file.value(S("crlf")).toBool()) << table.toStdString();
    }
    const QJsonObject properties = files.value(S("properties.mds")).toObject();
    const QJsonArray rows = properties.value(S("rows")).toArray();
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows.first().toObject();
    // The header names the record's visible fields in order.
    QStringList header;
    for (const QJsonValue &name : properties.value(S("header")).toArray())
        header << name.toString();
    QStringList expected;
    const TMemData &record = m_Main->mdModuleProperties();
    for (int i = 0; i < record.FieldCount(); ++i) {
        if (record.Field(i).Visible())
            expected << record.Field(i).Name();
    }
    EXPECT_EQ(header, expected);
    // The module's values, as Python reads them from the file.
    const QMap<QString, QString> module = Module().Properties();
    int compared = 0;
    for (auto it = module.cbegin(); it != module.cend(); ++it) {
        // Properties missing from the file's row, and boolean properties, are left out of the
        // string comparison.
        if (!row.contains(it.key()) || m_Main->Property(it.key()).DataType() == ftBoolean)
            continue;
        EXPECT_EQ(row.value(it.key()).toString(), it.value()) << it.key().toStdString();
        ++compared;
    }
    // Guards against a comparison that passed only because almost nothing was compared.
    EXPECT_GT(compared, 50);
    // The records of a table, by their identifiers.
    QStringList fileUids, moduleUids;
    for (const QJsonValue &event : files.value(S("serviceevents.mds")).toObject().value(S("rows")).toArray())
        fileUids << event.toObject().value(S("UID")).toString();
    for (const TSimRecord &event : m_Tables->Records(S("SRVEV")))
        moduleUids << event.Field(S("uid"));
    // Both lists are sorted because the test checks the set of UIDs, not their order.
    fileUids.sort();
    moduleUids.sort();
    EXPECT_EQ(fileUids, moduleUids);
}

TEST_F(ConfigFile, AnArchiveOfAnotherWriterImports)
{
    const QString folder = m_Work.filePath(S("other"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The writer takes pairs of entry name and lines joined by "|". It writes the identification
    // entry, a properties file with a header and one row (SID 26 beside a SID.HEX of 99), and a
    // uevcfg file. No other table is written.
    const TRun written = RunProgram(S("python3"),
        { S("-c"), S(c_PythonWriter), folder, InfoName(), S("exe name: other"), S("properties.mds"),
            S("GPRS:APN1.APN\tSMSC9:CFG.NAME\tIPC:CFG.SID\tIPC:CFG.SID.HEX|internet.example\tName "
              "with\x05tab\t26\t99"),
            S("uevcfg.mds"), S("UID\tNAME\tMSG|0123456789\tOther\tHello\x05world") });
    ASSERT_EQ(written.Code, 0) << written.Err.toStdString();
    // Only three entries go into the archive, so the import must accept an archive that lacks most
    // tables.
    const QString archive
        = Zip(folder, { InfoName(), S("properties.mds"), S("uevcfg.mds") }, "other.cfgor", Password());

    TConfigFile file = File();
    ASSERT_EQ(file.LoadCfgFromFile(archive), lrSuccessful) << file.LastError().toStdString();
    EXPECT_EQ(m_Main->Property(S("GPRS:APN1.APN")).AsString(), S("internet.example"));
    // The file carries the byte 0x05 in this value and the model is expected to hold a tab there.
    // The same holds for MSG below.
    EXPECT_EQ(m_Main->Property(S("SMSC9:CFG.NAME")).AsString(), S("Name with\ttab"));
    // A display companion follows its property, whatever the file says of it.
    EXPECT_EQ(m_Main->Property(S("IPC:CFG.SID.HEX")).AsString().toInt(nullptr, 16), 26);
    TMemData &events = m_Models->dmUevCfg().mdUevCfg();
    ASSERT_TRUE(events.Locate(S("UID"), S("0123456789")));
    EXPECT_EQ(events.FieldByName(S("MSG")).AsString(), S("Hello\tworld"));
    // After a successful load, the import flag is expected to be set and writing to the module
    // enabled.
    EXPECT_TRUE(m_Main->Import());
    EXPECT_TRUE(m_Main->Setting(S("ENABLE_WRITE")).AsBoolean());
}

TEST_F(ConfigFile, ARoundTripKeepsTheModelButTheModulesOwnValues)
{
    // A value with a tab goes into the export, so the round trip has to carry one.
    SetProperty("SMSC9:CFG.NAME", S("Tab\there"));
    const QString mac = m_Main->Property(S("DEV:UCFG.MAC")).AsString();
    const QString archive = Export();
    // The snapshot taken right after the export is what the import must bring back.
    const QByteArray exported = Model();

    // Another module: other values everywhere, its own MAC address.
    SetProperty("SMSC9:CFG.NAME", S("changed"));
    SetProperty("DEV:UCFG.MAC", S("02:00:00:00:00:02"));
    // Deleting the first uevcfg record makes the import also restore a table record.
    m_Models->dmUevCfg().mdUevCfg().First();
    m_Models->dmUevCfg().mdUevCfg().Delete();
    ASSERT_EQ(File().LoadCfgFromFile(archive), lrSuccessful);

    // The MAC address is not taken from the file. It is set back to the original only so that the
    // two snapshots below can be compared.
    EXPECT_EQ(m_Main->Property(S("DEV:UCFG.MAC")).AsString(), S("02:00:00:00:00:02"));
    SetProperty("DEV:UCFG.MAC", mac);
    QJsonObject before = QJsonDocument::fromJson(exported).object();
    QJsonObject after = QJsonDocument::fromJson(Model()).object();
    // These three properties are removed from both snapshots before the comparison. GVOICE:CFG.NVM
    // is checked separately below and is expected to be 0 after the import.
    for (QJsonObject *snapshot : { &before, &after }) {
        QJsonObject properties = snapshot->value(S("properties")).toObject();
        for (const char *key : { "GVOICE:CFG.NVM", "GVOICE:CFG.NVS", "MDM1:CFG.NWS" })
            properties.remove(S(key));
        snapshot->insert(S("properties"), properties);
    }
    EXPECT_EQ(QJsonDocument(after).toJson(), QJsonDocument(before).toJson());
    EXPECT_EQ(m_Main->Property(S("GVOICE:CFG.NVM")).AsInteger(), 0);
    // The import is written whole: every property goes out.
    EXPECT_GT(m_Main->PropertiesToWrite().size(), 50);
}

TEST_F(ConfigFile, LockedPropertiesKeepTheirValues)
{
    const QString archive = Export();
    TMemData &properties = m_Main->mdModuleProperties();
    SetProperty("GPRS:APN1.APN", S("kept.example"));
    SetProperty("SMSC9:CFG.NAME", S("overwritten"));
    TMemField &locked = m_Main->Property(S("GPRS:APN1.APN"));
    // Raising the field's tag by 10 is how this test locks the property. The import must then keep
    // its value, while the unlocked SMSC9 property takes the file's value.
    locked.SetTag(locked.Tag() + 10);
    ASSERT_EQ(File().LoadCfgFromFile(archive), lrSuccessful);
    EXPECT_EQ(m_Main->Property(S("GPRS:APN1.APN")).AsString(), S("kept.example"));
    EXPECT_NE(m_Main->Property(S("SMSC9:CFG.NAME")).AsString(), S("overwritten"));
    Q_UNUSED(properties);
}

TEST_F(ConfigFile, HostileAndBrokenFilesAreRefusedAndChangeNothing)
{
    // The loader's own temporary folders go into a folder of this test, so the check below sees
    // every table file the loader wrote and none of other tests running at the same time.
    const QString ownTemp = m_Root.filePath(S("tmp"));
    ASSERT_TRUE(QDir().mkpath(ownTemp));
    // The previous value is kept so that the guard can restore it, or unset the variable when
    // there was none. The guard also runs when an assertion leaves the test early.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(ownTemp));
    const auto restoreTemp = qScopeGuard([&] {
        if (oldTemp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTemp);
    });
    // QDir::tempPath reads TMPDIR on Unix, so this confirms the redirection works before any load
    // runs.
    ASSERT_EQ(QDir::tempPath(), ownTemp);
    const QString archive = Export();
    // The export's entries are extracted once here and then edited in place by the cases.
    const QString entries = Extracted(archive);
    // Rewrites one entry file in the extracted folder. The change stays for every later case, so
    // the order of the cases matters.
    const auto rewrite = [&](const char *_Entry, const QString &_Lines) {
        const TRun run = RunProgram(S("python3"), { S("-c"), S(c_PythonWriter), entries, S(_Entry), _Lines });
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
    };
    const QStringList all = QStringList { InfoName() } + c_Tables;
    const QString header = S("GPRS:APN1.APN\tARM:CFG.ATIM");
    // An edit not yet written to the module. Every refused load must leave it as it is.
    SetProperty("SMSC9:CFG.NAME", S("edited, not yet written"));

    struct TCase
    {
        const char *Item;
        std::function<QString()> Make;
        const char *Says;
    };
    // Each case builds its file. The loop then expects lrUnsuccessful, a LastError containing
    // Says, an unchanged model and no import flag.
    const QList<TCase> cases = {
        { "entries with paths",
            [&] {
                // Entry names that climb out of the folder, that are absolute, or that contain a
                // folder. None may be written where its name points, as the checks after the loop
                // show, and none counts as a table.
                return RawZip("paths.cfgor",
                    { S("../x.mds"), S("a"), S("/tmp/x.mds"), S("b"), S("a/properties.mds"),
                        S("GPRS:APN1.APN|evil") });
            },
            "no configuration table" },
        { "a decompression bomb",
            [&] {
                // 20,000,000 zero bytes compress to a small entry. The error must say the entry is
                // "larger than" something.
                return RawZip("bomb.cfgor", { S("properties.mds"), S("zeros:20000000") });
            },
            "larger than" },
        { "a wrong password", [&] { return Zip(entries, all, "wrong.cfgor", S("WrongPassword0000000")); },
            "password" },
        { "not a ZIP file",
            [&] {
                // Plain text stands in place of an archive.
                QFile file(Work("text.cfgor"));
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("GPRS:APN1.APN\r\nx\r\n");
                return file.fileName();
            },
            "not a ZIP archive" },
        { "no table at all", [&] { return Zip(entries, { InfoName() }, "info.cfgor", Password()); },
            "no configuration table" },
        { "a properties file without a record",
            [&] {
                // A header only, so the properties table holds 0 records.
                rewrite("properties.mds", header);
                return Zip(entries, all, "zero.cfgor", Password());
            },
            "0 records" },
        { "a properties file with two records",
            [&] {
                // The properties file must hold one record: 0 rows above and 2 rows here are both
                // refused, with the count named in the error.
                rewrite("properties.mds", header + S("|a\t1|b\t2"));
                return Zip(entries, all, "two.cfgor", Password());
            },
            "2 records" },
        { "letters in a number column",
            [&] {
                rewrite("properties.mds", header + S("|a\tten"));
                return Zip(entries, all, "letters.cfgor", Password());
            },
            "ARM:CFG.ATIM" },
        { "a number out of range",
            [&] {
                // 100000 in ARM:CFG.ATIM is expected to be out of range, and the error must name
                // both the row and the field.
                rewrite("properties.mds", header + S("|a\t100000"));
                return Zip(entries, all, "range.cfgor", Password());
            },
            "row 1, field ARM:CFG.ATIM" },
        { "a value holding CR",
            [&] {
                rewrite("properties.mds", header + S("|a\x06PROP => X=1\t10"));
                return Zip(entries, all, "cr.cfgor", Password());
            },
            "field GPRS:APN1.APN" },
        { "a table value holding <",
            [&] {
                // properties.mds first gets a valid row back, since earlier cases left it broken.
                // Only the uevcfg value can then cause the refusal.
                rewrite("properties.mds", header + S("|a\t10"));
                rewrite("uevcfg.mds", S("UID\tNAME\tMSG|0123456789\tx\t<uid=1>"));
                return Zip(entries, all, "angle.cfgor", Password());
            },
            "uevcfg.mds, row 1, field MSG" },
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Item);
        const QString fileName = test.Make();
        // The snapshot is taken after Make, so only the load itself is measured.
        const QByteArray before = Model();
        TConfigFile file = File();
        EXPECT_EQ(file.LoadCfgFromFile(fileName), lrUnsuccessful);
        EXPECT_TRUE(file.LastError().contains(S(test.Says))) << file.LastError().toStdString();
        EXPECT_EQ(Model(), before);
        EXPECT_EQ(m_Main->Property(S("SMSC9:CFG.NAME")).AsString(), S("edited, not yet written"));
        // A refused load must not set the import flag.
        EXPECT_FALSE(m_Main->Import());
    }
    // No path entry may have been written to the absolute path, into the work folder or into its
    // parent.
    EXPECT_FALSE(QFile::exists(S("/tmp/x.mds")));
    EXPECT_FALSE(QFile::exists(m_Work.filePath(S("x.mds"))));
    EXPECT_FALSE(QFile::exists(QDir(m_Work.path()).filePath(S("../x.mds"))));
    // No table file was ever written outside the test's own folders.
    QDirIterator it(m_Root.path(), { S("*.mds") }, QDir::Files, QDirIterator::Subdirectories);
    // Any table file under m_Root that lies outside m_Work fails this check, including leftovers
    // in the loader's temporary folder ownTemp.
    while (it.hasNext()) {
        const QString found = it.next();
        EXPECT_TRUE(found.startsWith(m_Work.path())) << found.toStdString();
    }
}

TEST_F(ConfigFile, TheIdentificationEntryDecidesTheVersion)
{
    const QString archive = Export();
    const QString entries = Extracted(archive);
    struct TCase
    {
        const char *Info; // nullptr: no identification entry
        TLoadCfgFromFileResult Result;
        bool Loads;
    };
    // Another family is refused and leaves the models untouched. A lower-case family name with
    // another line and model loads as successful. Another major version, or none at all, loads but
    // reports lrDifferentVersion. A missing identification entry loads with lrUnknownVersion.
    const QList<TCase> cases = {
        { "Otherfamily_%1_PRO_MODEM_Z6.info", lrIncorrectVersion, false },
        { "kestrel4_%1_BASE_MODEM_Z4.info", lrSuccessful, true },
        { "Kestrel4_999_PRO_MODEM_Z6.info", lrDifferentVersion, true },
        { "Kestrel4.info", lrDifferentVersion, true },
        { nullptr, lrUnknownVersion, true },
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Info ? test.Info : "none");
        QStringList files = c_Tables;
        if (test.Info != nullptr) {
            // Names without %1 come back from arg unchanged, apart from a warning from Qt.
            const QString info = S(test.Info).arg(Konfex::Version::Major);
            // The copy puts the exported identification content under the case's name. The
            // original InfoName file stays in the folder but is not zipped.
            QFile::copy(QDir(entries).filePath(InfoName()), QDir(entries).filePath(info));
            files.prepend(info);
        }
        const QString repacked = Zip(entries, files, "repacked.cfgor", Password());
        // Marks the model, so that a load shows as a change of this property.
        SetProperty("SMSC9:CFG.NAME", S("edited"));
        const QByteArray before = Model();
        EXPECT_EQ(File().LoadCfgFromFile(repacked), test.Result);
        if (test.Loads) {
            EXPECT_NE(m_Main->Property(S("SMSC9:CFG.NAME")).AsString(), S("edited"));
            EXPECT_TRUE(m_Main->Import());
        } else {
            EXPECT_EQ(Model(), before);
            EXPECT_FALSE(m_Main->Import());
        }
        // The flag is cleared, so the next case's Import() reflects only its own load.
        m_Main->Setting(S("IMPORT")).SetAsBoolean(false);
    }
}

TEST_F(ConfigFile, AFailedExportLeavesThePreviousFile)
{
    const QString target = Work("backup.cfgor");
    // A known content to compare with after the failed saves.
    const QByteArray previous(4096, 'p');
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(previous);
    }
    // A full disk: no file may grow beyond a few bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tiny = saved;
    // Only the soft limit is lowered. The saved limits are restored right after the save, before
    // any check could leave the test early.
    tiny.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    TConfigFile file = File();
    const bool saved512 = file.SaveCfgToFile(target);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(saved512);
    EXPECT_FALSE(file.LastError().isEmpty());

    // A folder that does not exist.
    EXPECT_FALSE(File().SaveCfgToFile(Work("missing/backup.cfgor")));

    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), previous);
    // Only the previous file is in the folder, so neither failed save left a partial or temporary
    // file behind.
    EXPECT_EQ(QDir(m_Work.path()).entryList(QDir::Files), QStringList { S("backup.cfgor") });

    // The same export succeeds afterwards and replaces the file, readable by its owner only.
    ASSERT_TRUE(File().SaveCfgToFile(target));
    // Neither the group nor others may read the new file.
    EXPECT_EQ(QFileInfo(target).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // The replacing file must load back.
    EXPECT_EQ(File().LoadCfgFromFile(target), lrSuccessful);
}

TEST_F(ConfigFile, AnImportBeforeAnyReadLeavesTheEmptyMacAddressOut)
{
    // After Init(false), the MAC property is expected to be empty, as the assertion below checks.
    m_Main->Init(false);
    TConfigFile file = File();
    ASSERT_EQ(file.LoadCfgFromFile(Export()), lrSuccessful) << file.LastError().toStdString();
    ASSERT_TRUE(m_Main->Property(S("DEV:UCFG.MAC")).AsString().isEmpty());
    const QStringList lines = m_Main->PropertiesToWrite();
    EXPECT_GT(lines.size(), 50);
    // Every line to write is checked: the empty MAC must not be among them, even though the rest
    // of the import is.
    for (const QString &line : lines)
        EXPECT_FALSE(line.startsWith(S("DEV:UCFG.MAC="))) << line.toStdString();
}
