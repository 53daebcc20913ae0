#include "CliSession.h"

#include "Cli/RecordChanges.h"
#include "Common/Localizer.h"
#include "Common/MD5.h"
#include "Connection/ConnectionManager.h"
#include "Connection/ModuleCommands.h"
#include "Connection/ModuleTypeCheck.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ReadWriteChain.h"
#include "DataModules/RecordStatus.h"
#include "HID/HIDSocketBackend.h"
#include "HID/HIDTransport.h"
#include "Session/ModuleSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {

constexpr int c_TickMs = 20;
constexpr int c_DisconnectWaitMs = TModuleSession::DisconnectWaitMs;

// Runs the main thread's events until _Done or _TimeoutMs (negative: no limit).
template <typename TDone> bool Serve(TDone _Done, int _TimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!_Done()) {
        if (_TimeoutMs >= 0 && timer.elapsed() > _TimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, c_TickMs);
        QThread::msleep(2);
    }
    return true;
}

bool IsCompanion(const QString &_Key)
{
    return _Key.endsWith(QLatin1String(".DISPLAY")) || _Key.endsWith(QLatin1String(".HEX"));
}

} // namespace

TCliSession::TCliSession(const TOptions &_Options, QObject *_Parent)
    : QObject(_Parent)
    , m_Options(_Options)
{
    TModuleSession::TOptions options;
    options.Paths.AppdataPath = m_SettingsDir.filePath(QStringLiteral("user"));
    options.Paths.CommonAppdataPath = m_SettingsDir.filePath(QStringLiteral("installation"));
    options.Paths.ExecutableFileName = QStringLiteral("konfex-cli");
    options.Paths.LocalizationPath = TLocalizer::DefaultFolder();
    options.DataSlotTimeOuts = _Options.TimeOuts;
    m_Session = std::make_unique<TModuleSession>(options);
    m_Manager = &m_Session->Manager();
    m_Main = &m_Session->Main();
    m_Models = &m_Session->Models();
    m_Chain = &m_Session->Chain();
    if (!_Options.SocketPath.isEmpty())
        m_Session->Transports().Register(
            HIDTransport(std::make_shared<THIDSocketBackend>(_Options.SocketPath)));
    if (_Options.PlugIn)
        _Options.PlugIn(m_Session->Transports());
    m_Session->Start();

    connect(m_Main, &TdmMain::MessageRequested, this,
        [this](TMessageType, const QString &_Text) { m_LastModelMessage = _Text; });
    connect(m_Chain, &TReadWriteChain::StepStarted, this,
        [this](TReadWriteChain::TOperation _Operation, int _Status, const QString &_Name) {
            const QList<TReadWriteChain::TStep> steps = m_Chain->Steps(_Operation);
            int index = 0;
            while (index < steps.size() && steps.at(index).Status != _Status)
                ++index;
            ReportProgress(_Name, index, int(steps.size()));
        });
}

TCliSession::~TCliSession() = default;

TdmMain &TCliSession::Main() const
{
    return *m_Main;
}

TEventModels &TCliSession::Models() const
{
    return *m_Models;
}

TConnectionManager &TCliSession::Manager() const
{
    return *m_Manager;
}

void TCliSession::ReportProgress(const QString &_Text, int _Position, int _Max)
{
    if (m_Progress)
        m_Progress(_Text, _Position, _Max);
}

TCliSession::TConnectResult TCliSession::Connect(const QString &_Password, QString &_Message)
{
    if (!m_Options.SocketPath.isEmpty() && !QFileInfo::exists(m_Options.SocketPath)) {
        _Message = QStringLiteral("no module at %1 (no such socket)").arg(m_Options.SocketPath);
        return crNoDevice;
    }
    // The manager starts on USB; its thread may not have taken the mode yet.
    const TConnectionMode mode = m_Manager->ConnectionMode() == cmNone ? cmUSB : m_Manager->ConnectionMode();
    TConnectorConfig config;
    QString missing;
    const TSettingLookup setting = [this](const QString &_Name) { return m_Main->Setting(_Name).AsString(); };
    if (!m_Manager->Transports().BuildConfig(mode, setting, config, missing)) {
        _Message = missing.isEmpty() ? QStringLiteral("no transport for the connection mode %1")
                                           .arg(TConnectionManager::ModeName(mode))
                                     : TLocalizer::Instance().TextOr(missing, missing);
        return crNoDevice;
    }
    m_Manager->Connect(_Password.isEmpty() ? QString() : THasherMD5::HashMD5(_Password), config);
    QString lastText;
    const bool ready = Serve(
        [&] {
            const QString text = m_Manager->ProgressbarText().simplified();
            if (!text.isEmpty() && text != lastText) {
                lastText = text;
                ReportProgress(text, 0, 0);
            }
            return m_Manager->Ready() || m_Manager->IsIdentifiedModuleType() == miNo;
        },
        m_Options.ConnectTimeoutMs);
    if (m_Manager->IsIdentifiedModuleType() == miNo) {
        _Message = QStringLiteral("the device is not a supported module (%1)")
                       .arg(m_Manager->ConnectedModuleType());
        m_Manager->DisconnectAndWait(c_DisconnectWaitMs);
        return crNotSupported;
    }
    if (!ready) {
        _Message = m_Manager->Connected()
            ? QStringLiteral("the module did not answer within %1 s").arg(m_Options.ConnectTimeoutMs / 1000.0)
            : QStringLiteral("no module found within %1 s").arg(m_Options.ConnectTimeoutMs / 1000.0);
        m_Manager->DisconnectAndWait(c_DisconnectWaitMs);
        return crNoDevice;
    }
    if (!_Password.isEmpty() && m_Main->Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).AsInteger() == 0) {
        _Message = QStringLiteral("the module refused the password");
        m_Manager->DisconnectAndWait(c_DisconnectWaitMs);
        return crPasswordRefused;
    }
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
    const int stallMs = 2 * std::max(m_Options.TimeOuts.TableMs, m_Options.TimeOuts.OtherMs) + 2000;
    QElapsedTimer sinceStep;
    sinceStep.start();
    int lastStep = m_Chain->LastStartedStatus();
    bool stalled = false;
    while (m_Chain->Tick()) {
        if (m_Chain->LastStartedStatus() != lastStep) {
            lastStep = m_Chain->LastStartedStatus();
            sinceStep.restart();
        } else if (sinceStep.elapsed() > stallMs) {
            stalled = true;
            m_Chain->Cancel();
        }
        Serve([] { return false; }, c_TickMs);
    }
    const bool ok = !stalled && m_Chain->LastOutcome().Success;
    if (stalled) {
        _Message = QStringLiteral("the module stopped answering");
    } else if (!ok) {
        const TReadWriteChain::TOutcome &outcome = m_Chain->LastOutcome();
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

TConfigSnapshot TCliSession::Snapshot() const
{
    return TConfigSnapshot::Capture(*m_Main, *m_Models);
}

bool TCliSession::GetProperty(const QString &_Key, QString &_Value) const
{
    TMemData &properties = m_Main->mdModuleProperties();
    properties.CheckBrowseMode();
    const TMemField *field = properties.FindField(_Key);
    if (field == nullptr)
        return false;
    _Value = field->AsString();
    return true;
}

bool TCliSession::SetProperty(const QString &_Key, const QString &_Value, QString &_Message)
{
    TMemData &properties = m_Main->mdModuleProperties();
    TMemField *field = properties.FindField(_Key);
    if (field == nullptr) {
        _Message = QStringLiteral("%1: no such property").arg(_Key);
        return false;
    }
    if (field->Tag() >= 10) {
        _Message = QStringLiteral("%1: the module keeps this property locked").arg(_Key);
        return false;
    }
    if (!TConfigSnapshot::IsWrittenProperty(field->Tag()) && !IsCompanion(field->Name())) {
        _Message = QStringLiteral("%1: the module only reports this value").arg(_Key);
        return false;
    }
    try {
        field->Convert(_Value);
        properties.Edit();
        field->SetAsString(_Value);
        properties.Post();
    } catch (const std::exception &_Error) {
        properties.Cancel();
        _Message = QStringLiteral("%1: %2").arg(_Key, QString::fromUtf8(_Error.what()));
        return false;
    }
    return true;
}

bool TCliSession::Apply(const TConfigSnapshot &_Snapshot, QStringList &_Changes, QString &_Message)
{
    const TConfigSnapshot current = Snapshot();
    // Everything is checked before anything changes.
    for (auto it = _Snapshot.Properties.cbegin(); it != _Snapshot.Properties.cend(); ++it) {
        if (!current.Properties.contains(it.key())) {
            _Message = QStringLiteral("property %1: the module has no such property").arg(it.key());
            return false;
        }
    }
    const QList<TConfigSnapshot::TTableSource> sources = TConfigSnapshot::TableSources(*m_Main, *m_Models);
    TRecordChanges records(*m_Main, *m_Models);
    for (const TConfigSnapshot::TTable &table : _Snapshot.Tables) {
        const TConfigSnapshot::TTable *model = current.FindTable(table.Name);
        if (model == nullptr) {
            _Message = QStringLiteral("table %1: no such table").arg(table.Name);
            return false;
        }
        const TConfigSnapshot::TTableSource *source = nullptr;
        for (const TConfigSnapshot::TTableSource &candidate : sources) {
            if (candidate.Name == table.Name)
                source = &candidate;
        }
        const QString fixed = records.FixedReason(table.Name);
        const qsizetype keyColumn = table.Fields.indexOf(table.Key);
        if (table.Key != model->Key) {
            _Message
                = QStringLiteral("table %1: its key is %2, not %3").arg(table.Name, model->Key, table.Key);
            return false;
        }
        QSet<QString> keys;
        for (const QStringList &record : table.Records) {
            const QString key = record.value(keyColumn);
            const QString name = QStringLiteral("%1[%2]").arg(table.Name, key);
            if (!key.isEmpty() && keys.contains(key)) {
                _Message = QStringLiteral("%1: the file holds this record twice").arg(name);
                return false;
            }
            keys.insert(key);
            if (model->FindRecord(key) >= 0)
                continue;
            if (!fixed.isEmpty() || !records.IsKnownKey(table.Name, key)) {
                _Message
                    = QStringLiteral("%1: records cannot be added to this table (%2)")
                          .arg(name, fixed.isEmpty() ? QStringLiteral("not one of its fixed rows") : fixed);
                return false;
            }
        }
        const qsizetype modelKeyColumn = model->Fields.indexOf(model->Key);
        for (const QStringList &record : model->Records) {
            const QString key = record.value(modelKeyColumn);
            if (keys.contains(key))
                continue;
            if (!fixed.isEmpty() || !records.IsKnownKey(table.Name, key)) {
                _Message = QStringLiteral("%1[%2]: records cannot be removed from this table (%3)")
                               .arg(table.Name, key,
                                   fixed.isEmpty() ? QStringLiteral("not one of its fixed rows") : fixed);
                return false;
            }
        }
        if (source == nullptr || !source->Writable)
            continue;
        for (const QString &field : table.Fields) {
            if (!model->Fields.contains(field)) {
                _Message = QStringLiteral("table %1: no field %2").arg(table.Name, field);
                return false;
            }
        }
    }

    try {
        TMemData &properties = m_Main->mdModuleProperties();
        for (auto it = _Snapshot.Properties.cbegin(); it != _Snapshot.Properties.cend(); ++it) {
            QString value;
            GetProperty(it.key(), value);
            if (value == it.value())
                continue;
            properties.Edit();
            properties.FieldByName(it.key()).SetAsString(it.value());
            properties.Post();
            _Changes << QStringLiteral("property %1").arg(it.key());
        }
        for (const TConfigSnapshot::TTable &table : _Snapshot.Tables) {
            const auto source = std::find_if(
                sources.cbegin(), sources.cend(), [&table](const TConfigSnapshot::TTableSource &_Source) {
                    return _Source.Name == table.Name;
                });
            if (source == sources.cend() || !source->Writable)
                continue;
            TMemData &data = *source->Data;
            const qsizetype keyColumn = table.Fields.indexOf(source->Key);
            for (const QStringList &record : table.Records) {
                const QString key = record.value(keyColumn);
                const int row = data.FindRow({ source->Key }, { key });
                if (row < 0)
                    continue;
                QStringList changed;
                for (qsizetype i = 0; i < table.Fields.size(); ++i) {
                    if (data.RowText(row, table.Fields.at(i)) != record.at(i))
                        changed << table.Fields.at(i);
                }
                if (changed.isEmpty())
                    continue;
                data.GotoRecId(data.RecIdOfRow(row));
                data.Edit();
                for (const QString &field : std::as_const(changed))
                    data.FieldByName(field).SetAsString(record.at(table.Fields.indexOf(field)));
                TMemField &status = data.FieldByName(RecordFields::Status);
                if (status.AsInteger() == ssNone)
                    status.SetAsInteger(ssModified);
                data.Post();
                _Changes
                    << QStringLiteral("%1[%2] %3").arg(table.Name, key, changed.join(QStringLiteral(", ")));
            }
        }

        // Additions and removals in the order the models' rules need: events go before the
        // templates are added, and templates go last, once every event that keeps one in use
        // is in place.
        const QString shemas = QStringLiteral("EVSCH");
        const auto removals = [&](bool _Shemas) {
            for (const TConfigSnapshot::TTable &table : _Snapshot.Tables) {
                const TConfigSnapshot::TTable *model = current.FindTable(table.Name);
                if ((table.Name == shemas) != _Shemas || !records.FixedReason(table.Name).isEmpty())
                    continue;
                const qsizetype keyColumn = model->Fields.indexOf(model->Key);
                for (const QStringList &record : model->Records) {
                    const QString key = record.value(keyColumn);
                    if (table.FindRecord(key) >= 0)
                        continue;
                    if (!records.Remove(table.Name, key, _Message))
                        return false;
                    _Changes << QStringLiteral("%1[%2] removed").arg(table.Name, key);
                }
            }
            return true;
        };
        const auto additions = [&](bool _Shemas) {
            for (const TConfigSnapshot::TTable &table : _Snapshot.Tables) {
                const TConfigSnapshot::TTable *model = current.FindTable(table.Name);
                if ((table.Name == shemas) != _Shemas || !records.FixedReason(table.Name).isEmpty())
                    continue;
                const qsizetype keyColumn = table.Fields.indexOf(table.Key);
                for (int row = 0; row < table.Records.size(); ++row) {
                    const QString key = table.Records.at(row).value(keyColumn);
                    if (!key.isEmpty() && model->FindRecord(key) >= 0)
                        continue;
                    if (!records.Append(table, row, _Message))
                        return false;
                    _Changes << QStringLiteral("%1[%2] added").arg(table.Name, key);
                }
            }
            return true;
        };
        if (!removals(false) || !additions(true) || !additions(false) || !removals(true))
            return false;
    } catch (const std::exception &_Error) {
        _Message = QString::fromUtf8(_Error.what());
        return false;
    }
    return true;
}
