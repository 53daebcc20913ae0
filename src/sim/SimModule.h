#pragma once

// The simulated module's brain: what it knows (its properties) and how it answers the text
// command language, independent of the link that carries the texts. A link (the USB device
// simulation, later the network peers) hands it every complete message it received and gives
// it an output for what it sends back; the module answers commands on the data channel and
// can speak unasked on the information channel.
//
// Commands are dispatched by prefix ("PROP => ", later "TAB => ", table names + "::"), so new
// command families are added by registering a handler, and single properties that trigger a
// module function rather than store a value (passwords, restart, arming) by registering a
// reader or writer for their key. Thread-safe: commands run one at a time (like the module's
// own processor) while the property store and the switches may be used from any thread.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

// One answer on the data channel: a good reply (text, possibly several lines joined by CR LF,
// possibly empty) or a refusal.
struct TSimReply
{
    bool Ok = true;
    QString Text;

    static TSimReply Success(const QString &_Text = {}) { return { true, _Text }; }
    static TSimReply Error() { return { false, {} }; }

    // The bytes on the wire: the text followed by CR LF "OK" CR LF, or CR LF "ERROR" CR LF.
    QByteArray Encode() const;
};

class TSimModule
{
public:
    static constexpr quint16 DataChannel = 6;
    static constexpr quint16 InformationChannel = 10;
    static constexpr char EndOfUnasked = 0x03;

    // Where the module's bytes go: the channel and its stream bytes (a whole reply or unasked
    // message). Called with no lock of the module held.
    using TOutput = std::function<void(quint16 _Channel, const QByteArray &_Bytes)>;
    // Runs one command line; gets the text after the prefix it was registered for.
    using TCommandHandler = std::function<TSimReply(const QString &_Argument)>;
    // Computes a property's value on reading; nullopt refuses the read.
    using TPropertyReader = std::function<std::optional<QString>()>;
    // Acts on a property write; false refuses it. The store is not changed unless the
    // writer does it itself.
    using TPropertyWriter = std::function<bool(const QString &_Value)>;

    static constexpr const char *PropertyPrefix = "PROP =>";
    static constexpr const char *HardwareDescriptionKey = "Version:HW_Description";
    static constexpr const char *UIDKey = "ID:UID";

    TSimModule();

    void SetOutput(TOutput _Output);

    // A complete message received on _Channel. Data-channel commands are executed and answered
    // through the output; other channels are ignored (the module listens on the data channel
    // only).
    void HandleMessage(quint16 _Channel, const QByteArray &_Bytes);
    // Executes one data-channel message and returns its answer without sending it (not from
    // inside a handler: commands run one at a time). A message
    // may hold several command lines separated by CR and/or LF; they run in order, the first
    // refusal refuses the whole message (later lines are not run), and a good answer joins the
    // lines' texts with CR LF. A line without a known prefix continues the previous line's
    // command family, so "PROP => A?" CR "B?" reads two properties.
    TSimReply Execute(const QString &_Message);

    // The property store, ordered by key.
    std::optional<QString> Property(const QString &_Key) const;
    void SetProperty(const QString &_Key, const QString &_Value);
    void RemoveProperty(const QString &_Key);
    QMap<QString, QString> Properties() const;
    // A read-only key refuses writes (the identity keys are read-only from the start).
    void SetReadOnly(const QString &_Key, bool _ReadOnly);
    bool IsReadOnly(const QString &_Key) const;
    // Off: a write to a key that is not in the store (and has no writer) is refused, as a
    // module refuses a key it does not know. On (the default): the key is added.
    void SetAcceptUnknownKeys(bool _Accept);

    // The password digests (32 hex digits, compared without regard to case) that "PERM:AP1="
    // and "PERM:AP2=" check and "PERM:APC1=" / "PERM:APC2=" change. An empty digest means the
    // module has no such password and accepts any digest for that level.
    void SetPasswordDigests(const QString &_AdminDigest, const QString &_SuperAdminDigest);

    // The login: a property write or a change of a table needs administrator level, a key
    // given SetKeyLevel(…, 2) super-administrator level (a super administrator's password
    // change too); the session's keys (log channels, remote state) and the module functions
    // need none. Without the level the module answers ERROR. A good "PERM:AP1=" gives level 1, a good
    // "PERM:AP2=" level 2, a refused one drops to the level without login. A module without an administrator
    // password (empty digest) is open: level 2 without login when it has no super-administrator password
    // either, level 1 otherwise. ResetLogin forgets the login (a new client on the link).
    int LoginLevel() const;
    void ResetLogin();
    void SetKeyLevel(const QString &_Key, int _Level);
    // Whether the login allows a change that needs _Level.
    bool Allows(int _Level) const;

    // Extension points for later command families and function keys. Registering again
    // replaces the earlier handler.
    void RegisterCommand(const QString &_Prefix, TCommandHandler _Handler);
    void RegisterPropertyReader(const QString &_Key, TPropertyReader _Reader);
    void RegisterPropertyWriter(const QString &_Key, TPropertyWriter _Writer);

    // Sends a message on the information channel, ended by ETX (for example "STATE:ARM=1").
    void SendUnasked(const QString &_Message);
    // Puts the hardware description on the data channel unasked, as the module does now and
    // then: "Version:HW_Description=" + type, followed by the success marker. The link sends
    // each message whole, so this never cuts into a reply.
    void AnnounceHardwareDescription();

    // Makes the next _Count command lines that start with _Prefix answer ERROR without running
    // (an empty prefix matches every line), for tests of how the program takes a refusal.
    // Failures queued for different prefixes are kept apart; a line uses up the oldest one
    // it matches.
    void FailNextCommands(const QString &_Prefix, int _Count = 1);
    void ClearInjectedFailures();

    // Every data-channel command line executed so far, oldest first (the most recent
    // HistoryLimit are kept), for tests that check what the program sent.
    QStringList CommandHistory() const;
    void ClearCommandHistory();
    static constexpr qsizetype HistoryLimit = 10000;

private:
    TSimReply ExecuteLines(const QString &_Message);
    TSimReply ExecuteProperty(const QString &_Text);
    TSimReply ReadProperty(const QString &_Key);
    TSimReply WriteProperty(const QString &_Key, const QString &_Value);
    void InstallDefaults();
    // Under m_Lock: uses up an injected failure that _Line matches.
    bool TakeInjectedFailure(const QString &_Line);
    void Send(quint16 _Channel, const QByteArray &_Bytes);

    // Held while a command runs: commands run one at a time and handlers may use the public
    // property functions, which take only m_Lock.
    std::mutex m_ExecuteLock;
    mutable std::mutex m_Lock;
    TOutput m_Output;
    QMap<QString, QString> m_Properties;
    QHash<QString, bool> m_ReadOnly;
    bool m_AcceptUnknownKeys = true;
    QMap<QString, TCommandHandler> m_Commands;
    QHash<QString, TPropertyReader> m_Readers;
    QHash<QString, TPropertyWriter> m_Writers;
    // Under m_Lock: the level without a login.
    int OpenLevel() const;

    QString m_AdminDigest;
    QString m_SuperAdminDigest;
    // The level of a good password check; -1: none since the last reset.
    int m_LoginLevel = -1;
    QHash<QString, int> m_KeyLevels;
    QStringList m_History;
    QList<std::pair<QString, int>> m_InjectedFailures;
};
