/*
 * Shared plumbing of the data modules: naming, text lookup, table creation and changing the main
 * data module. It also holds both halves of a table read: StartTableRead queues a select job whose
 * success calls back into the module, and FillFromDataSlot hands the job's result to the module's
 * fill function and counts the step.
 */
#include "BaseDM.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/DataSlot.h"
#include "MainDM.h"
#include "MemData.h"

#include <QPointer>

TdmBase::TdmBase(const QString &_Name, QObject *_Parent, TLocalizer *_Localizer)
    : QObject(_Parent)
    , m_Localizer(_Localizer ? _Localizer : &TLocalizer::Instance())
{
    setObjectName(_Name);
}

TdmBase::~TdmBase() = default;

void TdmBase::Localize()
{ }

void TdmBase::Init()
{ }

bool TdmBase::SwitchMain(TdmMain *&_Held, TdmMain *_Main)
{
    // Drops every connection from the old main module to this one, so its signals stop arriving
    // before the caller connects to the new one.
    if (_Held)
        disconnect(_Held, nullptr, this, nullptr);
    _Held = _Main;
    return _Held != nullptr;
}

QString TdmBase::Sender(const QString &_Method) const
{
    return _Method + QStringLiteral(" (") + Name() + QLatin1Char(')');
}

QString TdmBase::Text(const QString &_ConstantName) const
{
    return m_Localizer->Text(_ConstantName);
}

TMemData &TdmBase::CreateMemData(const QString &_Name)
{
    // The table is parented to this module, so it is destroyed with it.
    return *new TMemData(_Name, this);
}

void TdmBase::StartTableRead(TdmMain *_Main, const QString &_Method, const QString &_Table,
    const QString &_ProgressConstant, std::function<void()> _OnRead)
{
    const QString sender = Sender(_Method);
    if (!_Main) {
        Log(ltError, sender, QStringLiteral("No configuration model"));
        return;
    }
    // One step is counted here, before the job starts; the success path counts a second one in
    // FillFromDataSlot.
    _Main->StepOperationStatusCallback();
    TJob job;
    job.JobType = jtSelect;
    job.Table = _Table;
    job.ProgressbarText = Localizer().TextOr(_ProgressConstant, QString());
    // The job may end after the module is gone.
    QPointer<TdmBase> self(this);
    // _OnRead is moved into the lambda, so it lives as long as the job's callback does.
    job.CallbackProcedure = [self, OnRead = std::move(_OnRead)] {
        if (self)
            OnRead();
    };
    // A failed read resets the operation status instead of counting a step.
    job.CallbackProcedureCaseOfFailure = _Main->Callback(&TdmMain::ResetOperationStatusCallback);
    _Main->StartJob(job);
}

void TdmBase::FillFromDataSlot(TdmMain *_Main, const std::function<void(const QString &)> &_Fill)
{
    TDataSlot *slot = _Main ? _Main->DataSlot() : nullptr;
    _Fill(slot ? slot->ResultText() : QString());
    if (_Main)
        _Main->StepOperationStatusCallback();
}
