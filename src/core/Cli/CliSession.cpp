/*
 * Drives one module session synchronously from the main thread for a command-line tool. The
 * constructor builds a TModuleSession over private settings folders, adds an optional socket
 * transport and plug-in transports, sets the connection mode before Start and then applies
 * settings. Connect, Info and RunChain each start asynchronous work in the manager or chain and
 * spin the event loop through Serve until a condition holds or a time-out passes. Progress reaches
 * the caller's m_Progress callback both from the manager's progress text and from the chain's
 * StepStarted signal. Configuration is read and changed through TConfigFile and TConfigApply;
 * ArchiveSnapshot loads a file into a separate, unconnected session.
 */
#include "CliSession.h"

#include "Common/Localizer.h"
#include "Common/MD5.h"
#include "Config/ConfigApply.h"
#include "Config/ConfigFile.h"
#include "Connection/ConnectionManager.h"
#include "Connection/ModuleCommands.h"
#include "Connection/ModuleTypeCheck.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/StatusAndDebugDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ReadWriteChain.h"
#include "DataModules/RecordStatus.h"
#include "HID/HIDSocketBackend.h"
#include "HID/HIDTransport.h"
#include "Session/ModuleSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

// Longest the event loop sleeps between checks in Serve, and how long RunChain waits between chain
// ticks when nothing moves the chain.
constexpr int c_TickMs = 20;
constexpr int c_DisconnectWaitMs = TModuleSession::DisconnectWaitMs;

// Runs the main thread's events until _Done or _TimeoutMs (negative: no limit). It waits for
// events rather than sleeping: a job's callback or a queued signal ends the wait at once, and
// a timer looks at _Done and the time-out every c_TickMs besides.
template <typename TDone> bool Serve(TDone _Done, int _TimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Its timeouts are events, so WaitForMoreEvents returns at least every c_TickMs even when
    // nothing else happens, letting the loop re-check the time-out.
    QTimer wake;
    wake.start(c_TickMs);
    while (!_Done()) {
        // Elapsed time must exceed the limit: with _TimeoutMs 0, _Done is checked, one wait of up
        // to c_TickMs runs, _Done is checked again, and only then false is returned.
        if (_TimeoutMs >= 0 && timer.elapsed() > _TimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // A condition that already holds returns at once, without processing any events.
    return true;
}

} // namespace

TCliSession::TCliSession(const TOptions &_Options, QObject *_Parent)
    : QObject(_Parent)
    , m_Options(_Options)
{
    // Both settings folders sit inside m_SettingsDir, so the tool's settings stay apart from any
    // other installation's.
    TModuleSession::TOptions options;
    options.Paths.AppdataPath = m_SettingsDir.filePath(QStringLiteral("user"));
    options.Paths.CommonAppdataPath = m_SettingsDir.filePath(QStringLiteral("installation"));
    options.Paths.ExecutableFileName = QStringLiteral("konfex-cli");
    options.Paths.LocalizationPath = TLocalizer::DefaultFolder();
    options.DataSlotTimeOuts = _Options.TimeOuts;
    m_Session = std::make_unique<TModuleSession>(options);
    // Plain pointers into objects the session owns; they stay valid as long as m_Session does.
    m_Manager = &m_Session->Manager();
    m_Main = &m_Session->Main();
    m_Models = &m_Session->Models();
    m_Chain = &m_Session->Chain();
    // Registered before Start, so the socket transport is among those the manager can use from the
    // first connection.
    if (!_Options.SocketPath.isEmpty())
        m_Session->Transports().Register(
            HIDTransport(std::make_shared<THIDSocketBackend>(_Options.SocketPath)));
    if (_Options.PlugIn)
        _Options.PlugIn(m_Session->Transports());
    // Chosen before the manager's thread runs, which otherwise starts on USB.
    if (_Options.Mode != cmUSB)
        m_Manager->SetConnectionMode(_Options.Mode);
    m_Session->Start();
    // Written after Start, into the settings the session has loaded.
    if (_Options.Mode == cmUDP && !_Options.ModuleAddress.isEmpty())
        m_Main->Setting(QStringLiteral("UDP_MODULE_IP")).SetAsString(_Options.ModuleAddress);
    // Applied in the order given, so when a name appears twice, the later value wins.
    for (const auto &[name, value] : _Options.Settings)
        m_Main->Setting(name).SetAsString(value);
    // The settings start in the default language; the session speaks the one asked for.
    if (_Options.LanguageId != 0)
        TLocalizer::Instance().SetLanguage(_Options.LanguageId);

    // Kept so that RunChain can explain a failure when the chain's own outcome has no message.
    connect(m_Main, &TdmMain::MessageRequested, this,
        [this](TMessageType, const QString &_Text) { m_LastModelMessage = _Text; });
    connect(m_Chain, &TReadWriteChain::StepStarted, this,
        [this](TReadWriteChain::TOperation _Operation, int _Status, const QString &_Name) {
            // Steps that WriteProperties passes over produce no progress line.
            if (_Operation == TReadWriteChain::opWrite && m_PassedOverSteps.contains(_Status))
                return;
            const QList<TReadWriteChain::TStep> steps = m_Chain->Steps(_Operation);
            // The step's position in its list: for four steps where the third matches, index is 2
            // and progress reads 2 of 4; an unknown status gives 4 of 4.
            int index = 0;
            while (index < steps.size() && steps.at(index).Status != _Status)
                ++index;
            // The step's name for the user: "Reading: inputs", not the step's own name.
            const TLocalizer &texts = TLocalizer::Instance();
            // The localized text under "Step" + the name, or the raw name when the localizer has
            // none.
            const QString what = texts.TextOr(QStringLiteral("Step") + _Name, _Name);
            const QString format
                = texts.TextOr(_Operation == TReadWriteChain::opRead ? QStringLiteral("ProgressReading")
                                                                     : QStringLiteral("ProgressWriting"),
                    QStringLiteral("%s"));
            // Each "%s" in the localized format is replaced by the step's text; the default format
            // is the text alone.
            ReportProgress(QString(format).replace(QStringLiteral("%s"), what), index, int(steps.size()));
        });
}

// Destroying m_Session also ends the objects that m_Manager, m_Main, m_Models and m_Chain point
// to.
TCliSession::~TCliSession() = default;

TdmMain &TCliSession::Main() const
{
    return *m_Main;
}

TEventModels &TCliSession::Models() const
{
    return *m_Models;
}

TdmStatusAndDebug &TCliSession::StatusAndDebug() const
{
    return m_Session->StatusAndDebug();
}

TConnectionManager &TCliSession::Manager() const
{
    return *m_Manager;
}

void TCliSession::ReportProgress(const QString &_Text, int _Position, int _Max)
{
    // Without a progress callback, progress is silently dropped.
    if (m_Progress)
        m_Progress(_Text, _Position, _Max);
}

TCliSession::TConnectResult TCliSession::Connect(const QString &_Password, QString &_Message)
{
    // A socket path that does not exist fails at once, before any configuration is built.
    if (!m_Options.SocketPath.isEmpty() && !QFileInfo::exists(m_Options.SocketPath)) {
        _Message = QStringLiteral("no module at %1 (no such socket)").arg(m_Options.SocketPath);
        return crNoDevice;
    }
    // The manager starts on USB; its thread may not have taken the mode yet.
    const TConnectionMode mode = m_Manager->ConnectionMode() == cmNone ? cmUSB : m_Manager->ConnectionMode();
    TConnectorConfig config;
    QString missing;
    const TSettingLookup setting = [this](const QString &_Name) { return m_Main->Setting(_Name).AsString(); };
    // BuildConfig reads the settings it needs through the lookup; on failure, missing holds a
    // localizer key that names what is absent, which is shown translated.
    if (!m_Manager->Transports().BuildConfig(mode, setting, config, missing)) {
        _Message = missing.isEmpty() ? QStringLiteral("no transport for the connection mode %1")
                                           .arg(TConnectionManager::ModeName(mode))
                                     : TLocalizer::Instance().TextOr(missing, missing);
        return crNoDevice;
    }
    // An empty password is passed as an empty string; any other is sent as its MD5 hash.
    m_Manager->Connect(_Password.isEmpty() ? QString() : THasherMD5::HashMD5(_Password), config);
    QString lastText;
    // The manager's progress text is reported only when it changes, with position and maximum 0.
    const bool ready = Serve(
        [&] {
            const QString text = m_Manager->ProgressbarText().simplified();
            if (!text.isEmpty() && text != lastText) {
                lastText = text;
                ReportProgress(text, 0, 0);
            }
            // An unsupported module type also ends the wait, so it is not mistaken for a time-out.
            return m_Manager->Ready() || m_Manager->IsIdentifiedModuleType() == miNo;
        },
        m_Options.ConnectTimeoutMs);
    // Checked before readiness, since an unsupported module ends the wait without being ready.
    if (m_Manager->IsIdentifiedModuleType() == miNo) {
        _Message = QStringLiteral("the device is not a supported module (%1)")
                       .arg(m_Manager->ConnectedModuleType());
        m_Manager->DisconnectAndWait(c_DisconnectWaitMs);
        return crNotSupported;
    }
    if (!ready) {
        // Connected tells a module that was found but stayed silent from no module at all; 2500 ms
        // is shown as "2.5 s".
        _Message = m_Manager->Connected()
            ? QStringLiteral("the module did not answer within %1 s").arg(m_Options.ConnectTimeoutMs / 1000.0)
            : QStringLiteral("no module found within %1 s").arg(m_Options.ConnectTimeoutMs / 1000.0);
        m_Manager->DisconnectAndWait(c_DisconnectWaitMs);
        return crNoDevice;
    }
    // As in the window: a refused password leaves a read-only connection, which reads but
    // never changes the module (set and write refuse it).
    if (!_Password.isEmpty() && m_Main->Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).AsInteger() == 0)
        _Message = QStringLiteral("the module refused the password: connected read only");
    return crConnected;
}

TCliSession::TModuleInfo TCliSession::Info()
{
    TModuleInfo info;
    info.ModuleType = m_Manager->ConnectedModuleType();
    info.Identification = TModuleTypeCheck::Name(m_Manager->IsIdentifiedModuleType());
    info.Identifier = m_Main->Setting(QStringLiteral("UID_NEW")).AsString();
    info.PrivilegeLevel = m_Main->Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).AsInteger();
    info.Locked = m_Main->Setting(QStringLiteral("LOCKED")).AsBoolean();

    // The manager judges the description but keeps only the type: ask once more for the version.
    bool done = false;
    QString description;
    TJob job;
    job.JobType = jtRead;
    job.Todo = QLatin1String(ModuleCommands::HardwareDescriptionRead);
    job.SilentMode = true;
    job.CallbackProcedure = [this, &done, &description] {
        if (TDataSlot *slot = m_Main->DataSlot())
            description = slot->ResultText();
        done = true;
    };
    job.CallbackProcedureCaseOfFailure = [&done] { done = true; };
    // If the job cannot start or gives no answer within OtherMs plus one second, MajorVersion
    // keeps its default.
    if (m_Main->StartJob(job) && Serve([&done] { return done; }, m_Options.TimeOuts.OtherMs + 1000))
        info.MajorVersion
            = TModuleTypeCheck::Check(description, TConnectionManagerOptions::DefaultProgramMajor())
                  .ModuleMajor;
    return info;
}

bool TCliSession::RunChain(int _Operation, QString &_Message)
{
    m_LastModelMessage.clear();
    const auto operation = TReadWriteChain::TOperation(_Operation);
    // Driven here rather than by Run: a module that falls silent can keep a step waiting
    // longer than a script should, so a step with no progress for a few reply times ends it.
    if (!m_Chain->Start(operation)) {
        _Message = QStringLiteral("another operation is running");
        return false;
    }
    // Example: TableMs 5000 and OtherMs 3000 give 2 × 5000 + 2000 = 12000 ms without a new step
    // before the chain is cancelled.
    const int stallMs = 2 * std::max(m_Options.TimeOuts.TableMs, m_Options.TimeOuts.OtherMs) + 2000;
    QElapsedTimer sinceStep;
    sinceStep.start();
    int lastStep = m_Chain->LastStartedStatus();
    bool stalled = false;
    // The next tick comes as soon as a step's job has moved the chain on, or after c_TickMs.
    bool moved = false;
    const QMetaObject::Connection onChange
        = connect(m_Chain, &TReadWriteChain::StatusChanged, this, [&moved] { moved = true; });
    // Tick returns true while the chain still runs; after Cancel the loop keeps ticking until the
    // chain has wound down.
    while (m_Chain->Tick()) {
        // Progress is measured by the last step started, not by replies, so one long step that is
        // still answering can still be cut off.
        if (m_Chain->LastStartedStatus() != lastStep) {
            lastStep = m_Chain->LastStartedStatus();
            sinceStep.restart();
        } else if (sinceStep.elapsed() > stallMs) {
            stalled = true;
            m_Chain->Cancel();
        }
        // Reset before each wait so that only a StatusChanged arriving now ends it early.
        moved = false;
        Serve([&moved] { return moved; }, c_TickMs);
    }
    // The lambda captures the local moved, so it must not outlive this call.
    disconnect(onChange);
    const bool ok = !stalled && m_Chain->LastOutcome().Success;
    if (stalled) {
        _Message = QStringLiteral("the module stopped answering");
    } else if (!ok) {
        const TReadWriteChain::TOutcome &outcome = m_Chain->LastOutcome();
        // The chain's own message comes first, then the last model message, else nothing; a lost
        // link is appended to either.
        _Message = !outcome.Message.isEmpty() ? outcome.Message
            : !m_LastModelMessage.isEmpty()   ? m_LastModelMessage
                                              : QString();
        if (!m_Manager->Connected())
            _Message += (_Message.isEmpty() ? QString() : QStringLiteral(": "))
                + QStringLiteral("the link to the module is gone");
    }
    return ok;
}

bool TCliSession::Read(QString &_Message)
{
    return RunChain(TReadWriteChain::opRead, _Message);
}

bool TCliSession::Write(QString &_Message)
{
    return RunChain(TReadWriteChain::opWrite, _Message);
}

bool TCliSession::WriteProperties(QString &_Message)
{
    // A passed-over step counts its start and its end at once, as a table step with nothing
    // to do; the original steps come back however the write ends.
    const QList<TReadWriteChain::TStep> steps = m_Chain->Steps(TReadWriteChain::opWrite);
    // Every write step except WriteModuleProperties is swapped for one that reports itself started
    // and finished at once.
    for (const TReadWriteChain::TStep &step : steps) {
        if (step.Name != QLatin1String("WriteModuleProperties")) {
            m_PassedOverSteps.append(step.Status);
            m_Chain->ReplaceStep(TReadWriteChain::opWrite, step.Status, [this] {
                m_Main->StepOperationStatusCallback();
                m_Main->StepOperationStatusCallback();
            });
        }
    }
    const bool ok = RunChain(TReadWriteChain::opWrite, _Message);
    // The copies taken before the swap still hold each step's original Run, which is put back
    // whatever RunChain returned.
    for (const TReadWriteChain::TStep &step : steps)
        m_Chain->ReplaceStep(TReadWriteChain::opWrite, step.Status, step.Run);
    m_PassedOverSteps.clear();
    return ok;
}

bool TCliSession::Export(const QString &_FileName, QString &_Message)
{
    TConfigFile file(*m_Main, *m_Models);
    if (file.SaveCfgToFile(_FileName))
        return true;
    _Message = file.LastError();
    return false;
}

int TCliSession::Import(const QString &_FileName, QString &_Message)
{
    TConfigFile file(*m_Main, *m_Models);
    const TLoadCfgFromFileResult result = file.LoadCfgFromFile(_FileName);
    _Message = file.LastError();
    if (result == lrDifferentVersion)
        _Message = QStringLiteral("the file was written by another program version: check the values");
    else if (result == lrUnknownVersion)
        _Message = QStringLiteral("the file names no program version: check the values");
    return result;
}

bool TCliSession::ArchiveSnapshot(const QString &_FileName, TConfigSnapshot &_Snapshot, QString &_Error)
{
    // A throwaway folder, so loading the archive touches no settings of the live session.
    QTemporaryDir settings;
    TModuleSession::TOptions options;
    options.Paths.AppdataPath = settings.filePath(QStringLiteral("user"));
    options.Paths.CommonAppdataPath = settings.filePath(QStringLiteral("installation"));
    options.Paths.ExecutableFileName = QStringLiteral("konfex-cli");
    options.Paths.LocalizationPath = TLocalizer::DefaultFolder();
    // This session gets no default transports and never connects; it only holds the file's values.
    options.DefaultTransports = false;
    // The file's models get a localizer of their own in the language the tool speaks: their
    // settings would otherwise switch the tool's language back to the default, and the texts
    // the program makes up (the automatic network operator's caption) would differ from a
    // file read by the same tool.
    const int language = TLocalizer::Instance().LanguageId();
    TLocalizer localizer;
    options.Localizer = &localizer;
    TModuleSession session(options);
    // Relocalized only when the tool's language differs from the new localizer's and that language
    // can be set.
    if (language != 0 && language != localizer.LanguageId() && localizer.SetLanguage(language)) {
        session.Main().Localize();
        session.Models().Localize();
    }
    session.Main().Init(false);
    TConfigFile file(session.Main(), session.Models());
    const TLoadCfgFromFileResult result = file.LoadCfgFromFile(_FileName);
    // Only these two results fail; a file from another or an unnamed version is still captured.
    if (result == lrUnsuccessful || result == lrIncorrectVersion) {
        _Error = _FileName + QStringLiteral(": ") + file.LastError();
        return false;
    }
    _Snapshot = TConfigSnapshot::Capture(session.Main(), session.Models());
    return true;
}

TConfigSnapshot TCliSession::Snapshot() const
{
    return TConfigSnapshot::Capture(*m_Main, *m_Models);
}

bool TCliSession::GetProperty(const QString &_Key, QString &_Value) const
{
    TMemData &properties = m_Main->mdModuleProperties();
    // Called before the field lookup; a key that is not found returns false and leaves _Value as
    // it was.
    properties.CheckBrowseMode();
    const TMemField *field = properties.FindField(_Key);
    if (field == nullptr)
        return false;
    _Value = field->AsString();
    return true;
}

bool TCliSession::CanWrite(QString &_Message) const
{
    return TConfigApply(*m_Main, *m_Models).CanWrite(_Message);
}

bool TCliSession::SetProperty(const QString &_Key, const QString &_Value, QString &_Message)
{
    // One key and value, passed as a one-item list.
    return SetProperties({ { _Key, _Value } }, _Message);
}

bool TCliSession::SetProperties(const QList<std::pair<QString, QString>> &_Values, QString &_Message)
{
    QStringList changes;
    // The list of changes TConfigApply reports is not passed back to the caller.
    return TConfigApply(*m_Main, *m_Models).SetProperties(_Values, changes, _Message);
}

bool TCliSession::Apply(const TConfigSnapshot &_Snapshot, QStringList &_Changes, QString &_Message)
{
    return TConfigApply(*m_Main, *m_Models).Apply(_Snapshot, _Changes, _Message);
}
