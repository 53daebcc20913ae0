#include "GsmOperatorsDM.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/DataSlot.h"
#include "Connection/ModuleCommands.h"
#include "MainDM.h"
#include "MemData.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

namespace {

const QString c_Id = QStringLiteral("ID");
const QString c_Caption = QStringLiteral("CAPTION");

} // namespace

TdmGsmOperators::TdmGsmOperators(QObject *_Parent, TLocalizer *_Localizer)
    : TdmBase(QStringLiteral("dmGsmOperators"), _Parent, _Localizer)
    , m_GsmOperators(&CreateMemData(QStringLiteral("mdGsmOperators")))
{
    m_GsmOperators->AddField(c_Id, ftString, 50);
    m_GsmOperators->AddField(c_Caption, ftString, 50);
    for (const char *network : { "GPRS", "3G", "LTE" })
        m_GsmOperators->AddField(QString::fromLatin1(network), ftBoolean).SetDefaultValue(false);
}

TdmGsmOperators::~TdmGsmOperators() = default;

void TdmGsmOperators::AttachMain(TdmMain *_Main)
{
    if (SwitchMain(m_Main, _Main))
        connect(m_Main, &TdmMain::ModelInitialized, this, [this] { Init(); });
}

void TdmGsmOperators::Init()
{
    InitGsmOperators();
}

void TdmGsmOperators::Localize()
{
    InitGsmOperators(m_List);
}

void TdmGsmOperators::InitGsmOperators(const QString &_List)
{
    const QString sender = Sender(QStringLiteral("InitGsmOperators"));
    m_List = _List;
    const TMemData::TDisableControls quiet(*m_GsmOperators);
    m_GsmOperators->Close();
    m_GsmOperators->Open();
    auto add = [this](const QString &_Id, int _Mask) {
        m_GsmOperators->Append();
        m_GsmOperators->FieldByName(c_Id).SetAsString(_Id);
        m_GsmOperators->FieldByName(c_Caption).SetAsString(
            _Id.isEmpty() ? Localizer().TextOr(QStringLiteral("Automatic"), QString()) : _Id);
        m_GsmOperators->FieldByName(QStringLiteral("GPRS")).SetAsBoolean(_Mask & 1);
        m_GsmOperators->FieldByName(QStringLiteral("3G")).SetAsBoolean(_Mask & 2);
        m_GsmOperators->FieldByName(QStringLiteral("LTE")).SetAsBoolean(_Mask & 4);
        m_GsmOperators->Post();
    };
    add(QString(), 0);

    QSet<QString> ids;
    for (const QString &entry : _List.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char(','));
        const QString id = parts.at(0).trimmed();
        bool ok = parts.size() >= 2;
        const int mask = ok ? parts.at(1).trimmed().toInt(&ok) : 0;
        if (!ok || id.isEmpty() || ids.contains(id)) {
            Log(ltError, sender, QStringLiteral("Operator entry skipped: ") + entry);
            continue;
        }
        ids.insert(id);
        add(id, mask);
    }

    // The module's current choice stays selectable.
    if (m_Main) {
        const TMemField *stored
            = m_Main->mdModulePropertiesMirror().FindField(QStringLiteral("MDM1:CFG.OPS"));
        const QString current = stored ? stored->AsString() : QString();
        if (!current.isEmpty() && !ids.contains(current))
            add(current, 0);
    }
    m_GsmOperators->First();
}

bool TdmGsmOperators::InReadChain() const
{
    return m_Main && m_Main->Setting(QStringLiteral("READ_WRITE_OPERATION_TYPE")).AsInteger() == 0
        && m_Main->Setting(QStringLiteral("READ_WRITE_OPERATION_STATUS")).AsInteger() != 0;
}

void TdmGsmOperators::ScanGsmOperators(const TCommandOutcome &_Outcome)
{
    const QString sender = Sender(QStringLiteral("ScanGsmOperators"));
    if (!m_Main) {
        Log(ltError, sender, QStringLiteral("No configuration model"));
        if (_Outcome)
            _Outcome(false);
        return;
    }
    m_Main->StepOperationStatusCallback();
    TJob job;
    job.JobType = jtWrite;
    job.Todo = QString::fromLatin1(ModuleCommands::OperatorScanStart);
    job.SilentMode = true;
    QPointer<TdmMain> main(m_Main);
    // The engine calls the failure callback when there is no success callback: an accepted
    // scan has one that does nothing, so the search stays marked as running.
    job.CallbackProcedure = ThenOutcome([] {}, _Outcome, true);
    // A refused scan is not running: nothing will report its end.
    job.CallbackProcedureCaseOfFailure = ThenOutcome(
        [main, sender] {
            Log(ltError, sender, QStringLiteral("The module refused the operator scan"));
            if (main)
                main->Setting(QStringLiteral("ON_GSM_OP_SEARCH")).SetAsBoolean(false);
        },
        _Outcome, false);
    m_Main->Setting(QStringLiteral("ON_GSM_OP_SEARCH")).SetAsBoolean(true);
    m_Main->Setting(QStringLiteral("ON_GSM_OP_SEARCH_READY")).SetAsBoolean(false);
    m_Main->StartJob(job);
}

void TdmGsmOperators::ReadGsmOperators()
{
    const QString sender = Sender(QStringLiteral("ReadGsmOperators"));
    Log(ltDebug, sender, QStringLiteral("Get.."));
    if (!m_Main) {
        Log(ltError, sender, QStringLiteral("No configuration model"));
        return;
    }
    m_ReadInChain = InReadChain();
    if (!TDataSlot::RunsJobType(jtGetStatus)) {
        // The engine cannot ask the module for its operator list yet. That is no fault of
        // the read: the step ends as a successful job would, its callback posted to the main
        // thread the way the engine posts one; the operator list stays as it is.
        Log(ltInfo, sender,
            QStringLiteral("The request engine does not read the operator list yet; skipped"));
        if (!m_ReadInChain)
            return;
        if (!m_Main->Setting(QStringLiteral("ON_GSM_OP_SEARCH_READY")).AsBoolean())
            m_Main->StepOperationStatusCallback();
        QTimer::singleShot(0, this, [this] {
            // A cancel meanwhile has ended the read already.
            if (!m_ReadInChain || !m_Main)
                return;
            m_ReadInChain = false;
            if (m_Main->Setting(QStringLiteral("READ_WRITE_OPERATION_STATUS")).AsInteger() != 0)
                m_Main->SuccessReadOperationStatusCallback();
        });
        return;
    }
    TJob job;
    job.JobType = jtGetStatus;
    job.Todo = QString::fromLatin1(ModuleCommands::OperatorListRead);
    job.ForcedCallback = true;
    job.ProgressbarText = Localizer().TextOr(QStringLiteral("ReadGsmOperators"), QString());
    QPointer<TdmGsmOperators> self(this);
    job.CallbackProcedure = [self] {
        if (self)
            self->ReadGsmOperatorsSuccess();
    };
    if (m_ReadInChain) {
        // The chain's last step: it must run, and a missing engine ends the chain.
        if (!m_Main->Setting(QStringLiteral("ON_GSM_OP_SEARCH_READY")).AsBoolean())
            m_Main->StepOperationStatusCallback();
        job.CallbackProcedureCaseOfFailure = m_Main->Callback(&TdmMain::ResetOperationStatusCallback);
        m_Main->StartJob(job);
        return;
    }
    // Outside the chain the job is offered once.
    TDataSlot *slot = m_Main->DataSlot();
    if (!slot || !slot->CreateJob(job))
        Log(ltWarning, sender, QStringLiteral("The request engine is busy; the operator list is not read"));
}

void TdmGsmOperators::ReadGsmOperatorsSuccess()
{
    TDataSlot *slot = m_Main ? m_Main->DataSlot() : nullptr;
    ReadGsmOperatorsSuccess(slot ? slot->ResultText() : QString());
}

void TdmGsmOperators::ReadGsmOperatorsSuccess(const QString &_ResultText)
{
    const qsizetype equals = _ResultText.indexOf(QLatin1Char('='));
    InitGsmOperators(equals < 0 ? QString() : _ResultText.mid(equals + 1).trimmed());
    // Only the read chain ends here. Outside it the list is all that changes: unsaved edits
    // and a pending import must survive a scan.
    if (m_ReadInChain && m_Main) {
        m_ReadInChain = false;
        m_Main->SuccessReadOperationStatusCallback();
    }
}
