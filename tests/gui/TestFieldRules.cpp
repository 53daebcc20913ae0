// One value, three front ends: the main window's editor (offscreen), `konfex-cli set` and
// `konfex-cli write` of a file, both run as their own process against the simulated default
// module served from this process. For each kind of field rule a refused value is refused in
// all three with the same message naming the key, and a file with one refused value sends
// nothing at all. A connection without rights changes nothing from the command line.
#include "Common/Localizer.h"
#include "Config/ConfigSnapshot.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/EventModels.h"
#include "DataModules/FieldRules.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/PropertyConversions.h"
#include "FieldBinder.h"
#include "Forms/Main.h"
#include "Forms/MessageDlg.h"
#include "NumberEdit.h"
#include "QStringPrinter.h"
#include "SessionOptions.h"
#include "SimDefaultModule.h"
#include "SimModule.h"
#include "SimSocketServer.h"
#include "SimTables.h"
#include "SimUsbDevice.h"
#include "TestHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

struct TResult
{
    int Code = -1;
    QString Out;
    QString Err;
};

class FieldRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        m_Tables = TSimDefaultModule::Install(m_Device->Module());
        m_Socket = m_Dir.filePath(S("module.sock"));
        ASSERT_TRUE(m_Server.Start(m_Socket));
        for (const auto &[name, password] :
            { std::pair { "none", "" }, { "admin", TSimDefaultModule::AdminPassword },
                { "super", TSimDefaultModule::SuperAdminPassword } }) {
            QFile file(m_Dir.filePath(S(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(password) + '\n');
        }

        // The window, not connected: its editors and rules are those of a connected one.
        m_Session = std::make_unique<TModuleSession>(KonfexTest::SessionOptions(m_Dir.path()));
        m_Main = &m_Session->Main();
        m_Models = &m_Session->Models();
        const TMainContext context = TMainContext::Of(*m_Session);
        m_Window = std::make_unique<TfrmMain>(context);
        m_Window->FormCreate();
        m_Session->Start([this] { m_Window->DoAfterCreated(); });
        m_Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
        TfrmMessageDlg::ClearNextAnswers();
        QObject::connect(&TfrmMessageDlg::Instance(), &TfrmMessageDlg::MessageShown, m_Window.get(),
            [this](TMessageType, const QString &_Text) { m_Shown << _Text; });
    }

    void TearDown() override
    {
        for (QWidget *editor : m_Window->PropertyBinder().InvalidEditors())
            m_Window->PropertyBinder().Discard(editor);
        m_Window->close();
        m_Session->Stop();
        m_Window.reset();
        m_Session.reset();
        m_Server.Stop();
    }

    TResult Cli(const char *_Password, const QStringList &_Arguments)
    {
        QProcess cli;
        cli.setProgram(QCoreApplication::applicationDirPath() + S("/konfex-cli"));
        cli.setArguments(
            // In the window's language, so both give the same message.
            QStringList { S("--language"), S("hu"), S("--socket"), m_Socket, S("--password-file"),
                m_Dir.filePath(S(_Password)) }
            + _Arguments);
        cli.start();
        EXPECT_TRUE(cli.waitForStarted(5000));
        EXPECT_TRUE(cli.waitForFinished(60000));
        return { cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError()) };
    }

    // The window's rights as a connection with _Level would give them.
    void SetWindowLevel(int _Level)
    {
        m_Main->Setting(S("ADMIN_PASSWORD_LEVEL")).SetAsInteger(_Level);
        emit m_Main->ActionsRefreshRequested();
    }

    // What the window did with _Value typed into the editor of _Field: the message it showed
    // (empty: none), and whether the editor could be typed into at all.
    struct TEntry
    {
        bool Editable = true;
        QString Shown;
        QString Stored;
    };
    TEntry Enter(const QString &_Field, const QString &_Value)
    {
        TEntry entry;
        TFieldBinder &binder = m_Window->PropertyBinder();
        QWidget *editor = binder.Editor(_Field);
        EXPECT_NE(editor, nullptr) << _Field.toStdString();
        if (!editor)
            return entry;
        m_Shown.clear();
        // A refusal's message is answered in advance, so none blocks the test.
        for (int i = 0; i < 3; ++i)
            TfrmMessageDlg::SetNextAnswer(mrCancel);
        if (auto *number = qobject_cast<TNumberEdit *>(editor)) {
            entry.Editable = number->isEnabled();
            number->SetShowMessages(false);
            number->findChild<QLineEdit *>()->setText(_Value);
            binder.Commit(number);
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            entry.Editable = !line->isReadOnly() && line->isEnabled();
            if (entry.Editable) {
                line->setText(_Value);
                line->setModified(true);
                binder.Commit(line);
                binder.Discard(line);
            }
        }
        TfrmMessageDlg::ClearNextAnswers();
        entry.Shown = m_Shown.join(u'\n');
        entry.Stored = m_Main->mdModuleProperties().FieldByName(_Field).AsString();
        return entry;
    }

    TSimModule &Module() const { return m_Device->Module(); }

    QTemporaryDir m_Dir;
    std::shared_ptr<TSimUsbDevice> m_Device = std::make_shared<TSimUsbDevice>();
    std::shared_ptr<TSimTables> m_Tables;
    TSimSocketServer m_Server { m_Device };
    QString m_Socket;
    std::unique_ptr<TModuleSession> m_Session;
    TdmMain *m_Main = nullptr;
    TEventModels *m_Models = nullptr;
    std::unique_ptr<TfrmMain> m_Window;
    QStringList m_Shown;
};

TEST_F(FieldRules, OneValueIsRefusedAlikeByTheEditorSetAndWrite)
{
    const QChar separator = m_Main->TimeSeparator();
    const auto same = [](const QString &_Value) { return _Value; };

    enum TWindow {
        wRefused, // the entry is refused with the message
        wCorrected, // a number editor corrects the entry to its limit
        wFixed, // the editor cannot be typed into
    };
    struct TCase
    {
        const char *Kind;
        const char *Field; // the window's editor, and the key of set
        const char *FileKey; // the module's key in a file
        QString Refused;
        QString Accepted; // empty: nothing is accepted at this level
        const char *Constant;
        const char *Password;
        TWindow Window;
        std::function<QString(const QString &)> ToFile;
    };
    const QList<TCase> cases = {
        { "range", "ARM:CFG.ATIM", "ARM:CFG.ATIM", S("99999"), S("300"), "PropertyValueOutOfRange", "admin",
            wCorrected, same },
        { "mask", "TSTR:CFG.TS.DISPLAY", "TSTR:CFG.TS", S("25") + separator + S("00"),
            S("07") + separator + S("30"), "WrongTimeWarning", "admin", wRefused,
            [separator](const QString &_Value) { return QString(_Value).replace(separator, u':'); } },
        { "hex key length", "IPC1:CFG.CRK", "IPC1:CFG.CRK", S("ABCDEFGHIJKLMNOPQ"),
            S("00112233445566778899AABBCCDDEEFF"), "InvalidAesKey", "admin", wRefused, same },
        { "e-mail", "EMAIL2:CFG.ADDR", "EMAIL2:CFG.ADDR", S("riasztas.example.com"), S("iroda@example.com"),
            "InvalidEmailAddress", "admin", wRefused, same },
        { "PIN", "GPRS:APN1.PIN.DISPLAY", "GPRS:APN1.PIN", S("12ab"), S("4321"), "InvalidPin", "admin",
            wRefused,
            [](const QString &_Value) { return PropertyConversions::EncryptProtected(_Value, 32); } },
        { "identifier", "IPC:CFG.SIAID", "IPC:CFG.SIAID", S("1234567890"), S("A1B2"), "InvalidIdentifier",
            "super", wRefused, same },
        { "super-admin field", "IPC:CFG.UC", "IPC:CFG.UC", S("5678"), QString(), "FieldNeedsSuperAdmin",
            "admin", wFixed, same },
        { "locked field", "GPRS:APN1.APN", "GPRS:APN1.APN", S("mas.apn"), QString(), "FieldLockedByModule",
            "super", wFixed, same },
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Kind);
        const bool locked = test.Constant == S("FieldLockedByModule");
        const QString field = S(test.Field);
        const QString message = Text(S(test.Constant));
        TSimDefaultModule::SetFactoryLocked(Module(), locked, { S(test.FileKey) });

        // The window.
        SetWindowLevel(test.Password == S("super") ? plSuperAdmin : plAdmin);
        if (locked) {
            for (const QString &name : { field, field + S(".DISPLAY") })
                if (TMemField *lock = m_Main->mdModuleProperties().FindField(name))
                    lock->SetTag(lock->Tag() + 10);
            emit m_Main->ModuleEditorSettingsRequested();
        }
        const TEntry refused = Enter(field, test.Refused);
        switch (test.Window) {
        case wRefused:
            EXPECT_TRUE(refused.Editable);
            EXPECT_EQ(refused.Shown, message);
            EXPECT_NE(refused.Stored, test.Refused);
            break;
        case wCorrected:
            EXPECT_EQ(refused.Stored,
                QString::number(TFieldRules::ModuleProperties().Find(field)->Maximum, 'f', 0));
            break;
        case wFixed:
            EXPECT_FALSE(refused.Editable);
            EXPECT_EQ(TFieldRules::ModuleProperties().CanChange(field, TRuleContext::Of(*m_Main)).Constant,
                test.Constant);
            break;
        }
        if (!test.Accepted.isEmpty()) {
            const TEntry accepted = Enter(field, test.Accepted);
            EXPECT_EQ(accepted.Shown, QString());
            EXPECT_EQ(accepted.Stored, test.Accepted);
        }

        // The command line: set, then a whole file with this one value changed.
        Module().ClearCommandHistory();
        const TResult set = Cli(test.Password, { S("set"), field + u'=' + test.Refused });
        EXPECT_EQ(set.Code, 5) << set.Err.toStdString();
        EXPECT_TRUE(set.Err.contains(field + S(": ") + message)) << set.Err.toStdString();
        EXPECT_EQ(KonfexTest::ModuleChanges(Module().CommandHistory()), QStringList());

        // The module as it is now, with this one value changed.
        const QString file = m_Dir.filePath(S("edited.json"));
        ASSERT_EQ(Cli(test.Password, { S("read"), S("-o"), file }).Code, 0);
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        TConfigSnapshot edited;
        QString error;
        ASSERT_TRUE(TConfigSnapshot::Parse(in.readAll(), edited, error)) << error.toStdString();
        in.close();
        edited.Properties[S(test.FileKey)] = test.ToFile(test.Refused);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(edited.ToJson());
        out.close();
        Module().ClearCommandHistory();
        const TResult write = Cli(test.Password, { S("write"), file });
        EXPECT_EQ(write.Code, 5) << write.Err.toStdString();
        EXPECT_TRUE(write.Err.contains(message)) << write.Err.toStdString();
        EXPECT_TRUE(write.Err.contains(S(test.FileKey))) << write.Err.toStdString();
        EXPECT_EQ(KonfexTest::ModuleChanges(Module().CommandHistory()), QStringList());

        if (!test.Accepted.isEmpty()) {
            const TResult good = Cli(test.Password, { S("set"), field + u'=' + test.Accepted });
            EXPECT_EQ(good.Code, 0) << good.Err.toStdString();
            EXPECT_NE(KonfexTest::ModuleChanges(Module().CommandHistory()), QStringList());
        }
        TSimDefaultModule::SetFactoryLocked(Module(), false);
    }
}

// A value from the module longer than a user may type (a 21-character subject in a field of 20)
// is shown whole, and left as it is it passes; what is typed keeps to the limit.
TEST_F(FieldRules, AValueFromTheModuleLongerThanTheEditorAllowsIsShownAndKeptWhole)
{
    SetWindowLevel(plAdmin);
    const QString field = S("EMAIL:CFG.SUBJ");
    const QString subject = S("Riasztás a raktárból!");
    TMemData &properties = m_Main->mdModuleProperties();
    properties.Edit();
    properties.FieldByName(field).SetAsString(subject);
    properties.Post();
    m_Window->PropertyBinder().Refresh();
    auto *line = qobject_cast<QLineEdit *>(m_Window->PropertyBinder().Editor(field));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), subject);

    const TEntry same = Enter(field, subject);
    EXPECT_EQ(same.Shown, QString());
    EXPECT_EQ(same.Stored, subject);

    // Changed, it is a user's value like any other: too long.
    const TEntry changed = Enter(field, S("Riasztás a raktárból?"));
    EXPECT_EQ(changed.Shown, Text(S("ValueTooLong")));
    EXPECT_EQ(changed.Stored, subject);

    const TEntry shorter = Enter(field, S("Riasztás"));
    EXPECT_EQ(shorter.Shown, QString());
    EXPECT_EQ(shorter.Stored, S("Riasztás"));
    // Back to the limit once the long value is gone.
    EXPECT_EQ(line->maxLength(), 20);
    EXPECT_TRUE(m_Window->PropertyBinder().Mismatches().isEmpty())
        << m_Window->PropertyBinder().Mismatches().join(u'\n').toStdString();
}

TEST_F(FieldRules, EveryEditorKeepsToItsRule)
{
    // A page that gives a range or a length other than its field's rule shows here.
    EXPECT_EQ(m_Window->PropertyBinder().Mismatches(), QStringList());
    EXPECT_EQ(m_Window->SettingsBinder().Mismatches(), QStringList());
}

TEST_F(FieldRules, AConnectionWithoutRightsChangesNothing)
{
    const QString file = m_Dir.filePath(S("config.json"));
    ASSERT_EQ(Cli("admin", { S("read"), S("-o"), file }).Code, 0);
    Module().ClearCommandHistory();
    for (const QStringList &command :
        { QStringList { S("set"), S("ARM:CFG.ATIM=300") }, QStringList { S("write"), file } }) {
        const TResult result = Cli("none", command);
        EXPECT_EQ(result.Code, 4) << command.first().toStdString();
        EXPECT_TRUE(result.Err.contains(S("csak olvasható kapcsolat: adja meg az adminisztrátori jelszót")))
            << result.Err.toStdString();
    }
    EXPECT_EQ(KonfexTest::ModuleChanges(Module().CommandHistory()), QStringList());
}

} // namespace
