#include "BaseDM.h"

#include "Common/Localizer.h"
#include "MemData.h"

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
    return *new TMemData(_Name, this);
}
