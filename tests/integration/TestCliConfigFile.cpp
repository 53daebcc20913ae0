// konfex-cli export, import and diff between two simulated modules, each konfex-sim in a
// process of its own: module A's configuration goes through a configuration file into module B,
// which then holds A's configuration except what stays a module's own; a broken file sends B
// nothing.
#include "CliSimProcess.h"
#include "TestHelpers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using KonfexTest::WaitUntil;

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

QJsonObject ReadJson(const QString &_FileName)
{
    QFile file(_FileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << _FileName.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The properties and tables of a read, without the values that stay the module's own.
QJsonObject WithoutOwnValues(QJsonObject _Read)
{
    QJsonObject properties = _Read.value(S("properties")).toObject();
    for (const char *key : { "DEV:UCFG.MAC", "GVOICE:CFG.NVM", "GVOICE:CFG.NVS", "MDM1:CFG.NWS" })
        properties.remove(S(key));
    _Read.insert(S("properties"), properties);
    return _Read;
}

class CliConfigFile : public KonfexTest::TCliSimProcess
{
protected:
    void SetUp() override
    {
        TCliSimProcess::SetUp();
        m_SocketA = m_Socket;
        m_SocketB = m_Dir.filePath(S("b.sock"));
        m_SimB.setProgram(QCoreApplication::applicationDirPath() + S("/konfex-sim"));
        m_SimB.setArguments({ S("--socket"), m_SocketB });
        m_SimB.start();
        ASSERT_TRUE(m_SimB.waitForStarted(5000));
        ASSERT_TRUE(WaitUntil([&] {
            m_SimB.waitForReadyRead(20);
            m_SimBOutput += m_SimB.readAllStandardOutput();
            m_SimB.readAllStandardError();
            return m_SimBOutput.contains("listening");
        }));
    }

    void TearDown() override
    {
        m_SimB.write("quit\n");
        m_SimB.waitForBytesWritten(2000);
        if (!m_SimB.waitForFinished(5000))
            m_SimB.kill();
        TCliSimProcess::TearDown();
    }

    // konfex-cli on module _Socket with the super administrator's password, which an import
    // needs.
    KonfexTest::TCliResult On(const QString &_Socket, const QStringList &_Arguments)
    {
        const QString password = m_Dir.filePath(S("super"));
        KonfexTest::Save(password, "87654321\n");
        m_Socket = _Socket;
        const KonfexTest::TCliResult result = Cli(_Arguments, password);
        m_Socket = m_SocketA;
        return result;
    }

    void Console(QProcess &_Sim, const QByteArray &_Line)
    {
        _Sim.write(_Line + '\n');
        _Sim.waitForBytesWritten(2000);
    }

    QString m_SocketA;
    QString m_SocketB;
    QProcess m_SimB;
    QByteArray m_SimBOutput;
};

} // namespace

TEST_F(CliConfigFile, ModuleBTakesModuleAsConfigurationThroughAFile)
{
    // A and B differ: A's values, B's own MAC address.
    Console(m_Sim, "set GPRS:APN1.APN=apn.module-a.example");
    Console(m_Sim, "set SMSC9:CFG.NAME=Module\tA");
    Console(m_SimB, "set DEV:UCFG.MAC=02:00:00:00:00:0B");
    Console(m_SimB, "set GPRS:APN1.APN=apn.module-b.example");
    QTest::qWait(200);

    const QString file = m_Dir.filePath(S("a.cfgor"));
    const auto exported = On(m_SocketA, { S("export"), file });
    ASSERT_EQ(exported.Code, 0) << exported.Err.toStdString();
    const auto imported = On(m_SocketB, { S("import"), file });
    ASSERT_EQ(imported.Code, 0) << imported.Err.toStdString();

    const QString a = m_Dir.filePath(S("a.json")), b = m_Dir.filePath(S("b.json"));
    ASSERT_EQ(On(m_SocketA, { S("read"), S("-o"), a }).Code, 0);
    ASSERT_EQ(On(m_SocketB, { S("read"), S("-o"), b }).Code, 0);
    const QJsonObject readA = ReadJson(a), readB = ReadJson(b);
    EXPECT_EQ(QJsonDocument(WithoutOwnValues(readB)).toJson().toStdString(),
        QJsonDocument(WithoutOwnValues(readA)).toJson().toStdString());
    EXPECT_EQ(
        readB.value(S("properties")).toObject().value(S("DEV:UCFG.MAC")).toString(), S("02:00:00:00:00:0B"));
    EXPECT_EQ(readB.value(S("properties")).toObject().value(S("SMSC9:CFG.NAME")).toString(), S("Module\tA"));

    // diff takes the file wherever it takes a JSON file.
    const auto sameFiles = Cli({ S("diff"), a, file });
    EXPECT_LE(sameFiles.Code, 1) << sameFiles.Err.toStdString();
    // The network operators the module found are read, but are no part of a configuration file.
    for (const QString &line : sameFiles.Out.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.contains(S("DEV:UCFG.MAC")) || line.contains(S("GVOICE:CFG.NV"))
            || line.startsWith(S("GSMOP[")))
            << line.toStdString();
    const auto againstModule = On(m_SocketB, { S("diff"), file });
    EXPECT_LE(againstModule.Code, 1) << againstModule.Err.toStdString();
}

TEST_F(CliConfigFile, ABrokenFileSendsNothing)
{
    const QString file = m_Dir.filePath(S("broken.cfgor"));
    KonfexTest::Save(file, QByteArray("PK\x03\x04 not really an archive"));
    const QString before = m_Dir.filePath(S("before.json")), after = m_Dir.filePath(S("after.json"));
    ASSERT_EQ(On(m_SocketB, { S("read"), S("-o"), before }).Code, 0);
    const auto imported = On(m_SocketB, { S("import"), file });
    EXPECT_EQ(imported.Code, 5);
    EXPECT_TRUE(imported.Err.contains(S("refused"))) << imported.Err.toStdString();
    ASSERT_EQ(On(m_SocketB, { S("read"), S("-o"), after }).Code, 0);
    EXPECT_EQ(ReadJson(after), ReadJson(before));
    // diff refuses it as a bad file.
    EXPECT_EQ(Cli({ S("diff"), before, file }).Code, 2);
    // An administrator cannot send the super administrator's properties: no import.
    const auto admin = Cli({ S("import"), file });
    EXPECT_EQ(admin.Code, 4);
    EXPECT_TRUE(admin.Err.contains(S("super administrator"))) << admin.Err.toStdString();
}
