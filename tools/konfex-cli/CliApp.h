#pragma once

// konfex-cli's commands: parses the command line, finds the password, opens a TCliSession and
// runs one command. Results go to the output stream, progress and messages to the error
// stream. Run is the whole program apart from the process itself, so tests run it in process.
#include "CliTexts.h"
#include "Cli/CliSession.h"
#include "Config/ConfigSnapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

class QTextStream;
class TdmModuleManager;

class TCliApp
{
public:
    enum TExitCode : int {
        ecOk = 0,
        ecDifferent = 1,
        ecUsage = 2,
        ecConnection = 3,
        ecPassword = 4,
        ecOperation = 5,
    };

    // The environment variable a password may come from.
    static constexpr const char *PasswordVariable = "KONFEX_PASSWORD";

    TCliApp(QTextStream &_Out, QTextStream &_Err);

    // Whether the error stream is a terminal (a progress bar instead of lines), and how to ask
    // for a password there (null: no prompt). The program sets them from its own streams.
    void SetTerminal(bool _Terminal) { m_Terminal = _Terminal; }
    void SetPasswordPrompt(std::function<QString()> _Prompt) { m_Prompt = std::move(_Prompt); }
    // How to ask on the terminal when standard input is one (null: it is not): a yes/no
    // question, and a line read without echo after _Label.
    void SetQuestion(std::function<bool(const QString &_Question)> _Question)
    {
        m_Question = std::move(_Question);
    }
    void SetSecretPrompt(std::function<QString(const QString &_Label)> _Prompt)
    {
        m_SecretPrompt = std::move(_Prompt);
    }

    // _Arguments without the program name.
    int Run(const QStringList &_Arguments);

    // Reads a password without echo from the terminal on standard input; empty when it is none.
    static QString PromptPassword(FILE *_Prompt);
    // The same after _Label.
    static QString PromptSecret(FILE *_Prompt, const QString &_Label);
    // Asks _Question on _Prompt and reads the answer from standard input: true for a yes.
    static bool AskYesNo(FILE *_Prompt, const QString &_Question);

    // The environment variable a new password may come from (the password command).
    static constexpr const char *NewPasswordVariable = "KONFEX_NEW_PASSWORD";

private:
    struct TGlobal;
    // What read is asked for: the output file (empty: standard output) and its format.
    struct TReadRequest
    {
        QString Output;
        TConfigSnapshot::TFormat Format = TConfigSnapshot::cfJson;
    };

    // What voice is asked for: a slot and a sound file, or the slot's deletion.
    struct TVoiceRequest
    {
        int Slot = 0;
        QString FileName;
        bool Delete = false;
    };

    // The flash commands (CliFirmware.cpp). The checks run before the module is touched.
    bool ParseVoice(const QStringList &_Arguments, TVoiceRequest &_Request, QString &_Message);
    bool CheckFirmwareFile(const QString &_FileName, QString &_Message);
    int Firmware(TCliSession &_Session, const QString &_FileName);
    int Voice(TCliSession &_Session, const TVoiceRequest &_Request);

    // The device commands (CliDevice.cpp): what one asks for, its arguments checked whole
    // (and its question answered, its new password read) before the module is touched.
    struct TDeviceRequest
    {
        QString Command;
        int Output = 0;
        bool On = false;
        bool Confirmed = false;
        TPrivilegeLevel Level = plAdmin;
        QString NewPasswordFile;
        QString NewPassword;
        // The module's clock text; empty: the moment the command is sent.
        QString Time;
        int WaitMs = 180000;
    };
    static bool IsDeviceCommand(const QString &_Command);
    static const char *DeviceHelp(const QString &_Command);
    bool ParseDevice(const QString &_Command, const QStringList &_Arguments, TConnectionMode _Mode,
        TDeviceRequest &_Request, QString &_Message);
    // The new password and the question: false with _Code and _Message when the command
    // cannot go on.
    bool PrepareDevice(TDeviceRequest &_Request, int &_Code, QString &_Message);
    // _Password: the one the connection logged in with.
    int Device(TCliSession &_Session, const TDeviceRequest &_Request, const QString &_Password);

    // The language of everything the tool says, the program's named constants included.
    void SetLanguage(CliTexts::TLanguage _Language);
    // _Text in that language.
    QString Tr(const QString &_Text) const;
    int Usage(const QString &_Message);
    // The main help (_Command empty) or a command's; a usage error for an unknown command.
    int Help(const QString &_Command);
    bool ParseRead(const QStringList &_Arguments, TReadRequest &_Request, QString &_Message);
    int Info(TCliSession &_Session);
    // status and events (CliStatus.cpp).
    struct TMonitorRequest
    {
        bool Json = false;
        bool Follow = false;
        QString Last = QStringLiteral("10");
    };
    static bool ParseMonitor(
        const QString &_Command, const QStringList &_Arguments, TMonitorRequest &_Request, QString &_Message);
    int Status(TCliSession &_Session, const TMonitorRequest &_Request);
    int Events(TCliSession &_Session, const TMonitorRequest &_Request);
    int Read(TCliSession &_Session, const TReadRequest &_Request);
    int Get(TCliSession &_Session, const QStringList &_Arguments);
    int Set(TCliSession &_Session, const QStringList &_Arguments);
    // _File: the file, read and checked before connecting.
    int Write(TCliSession &_Session, const class TConfigSnapshot &_File);
    // With a session: the module against _File; without: the two files of _Arguments.
    int Diff(TCliSession *_Session, const QStringList &_Arguments, const class TConfigSnapshot &_File);
    int Export(TCliSession &_Session, const QString &_FileName);
    int Import(TCliSession &_Session, const QString &_FileName);
    // The registry's modules (CliModules.cpp), as text or JSON.
    int Modules(const QStringList &_Arguments);
    // Takes the connection of the registered module _Module (its name or UID): true when the
    // connection may go on; false with _Message for an unknown module or a mode not built yet.
    // _Port: the server's or module's port the registry names (0: none).
    bool SelectModule(const QString &_Module, TCliSession::TOptions &_Options, quint16 &_Port, QString &_Message);
    // The central server's endpoint and the own identifier of a module of a cloud-directory
    // account, from the directory. False with the reason in _Message.
    bool FetchFromDirectory(TdmModuleManager &_Registry, const QString &_ServerUid, const QString &_Identifier,
        TCliSession::TOptions &_Options, quint16 &_Port, QString &_Message);
    bool Password(const TGlobal &_Global, QString &_Password, QString &_Message);
    // The first line of _FileName, without its line end.
    static bool ReadPasswordFile(const QString &_FileName, QString &_Password, QString &_Message);
    void Progress(const QString &_Text, int _Position, int _Max);
    void EndProgress();
    int Fail(int _Code, const QString &_Message);
    bool ReadModule(TCliSession &_Session);
    bool LoadFile(const QString &_FileName, class TConfigSnapshot &_Snapshot);

    QTextStream &m_Out;
    QTextStream &m_Err;
    bool m_Terminal = false;
    CliTexts::TLanguage m_Language = CliTexts::lnEnglish;
    // The localizer's identifier of that language; 0 when no translation file has it.
    int m_LanguageId = 0;
    bool m_ProgressShown = false;
    std::function<QString()> m_Prompt;
    std::function<bool(const QString &)> m_Question;
    std::function<QString(const QString &)> m_SecretPrompt;
    // Set by SelectModule: the own identifier a cloud directory gave (0: none), and whether its
    // refusal is a failure to reach the module rather than a wrong argument.
    quint32 m_ZaxOwnIdentifier = 0;
    bool m_DirectoryFailed = false;
};
