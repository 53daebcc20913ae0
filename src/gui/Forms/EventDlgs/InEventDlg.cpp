/*
 * Builds the input event dialog on the common event editors. An input lookup bound to INID goes at
 * the head of the general group, keyed by the input list's ID and shown by its CAPTION. Each
 * change of that field is checked against the arm mode read from the main module, with an error
 * shown at once.
 */
#include "InEventDlg.h"

#include "Forms/MessageDlg.h"

#include "Common/Localizer.h"
#include "DataModules/EventValidation.h"
#include "DataModules/InEventsDM.h"
#include "DataModules/MainDM.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

TfrmInEventDlg::TfrmInEventDlg(
    TdmInEvents &_InEvents, TEventModels &_Models, TdmMain &_Main, QWidget *_Parent)
    : TfrmEventDlg(_InEvents, _Models, _Main, _Parent)
    , m_InEvents(_InEvents)
{
    setObjectName(QStringLiteral("frmInEventDlg"));
    Build();
    TfrmInEventDlg::Localize();
}

TfrmInEventDlg::~TfrmInEventDlg() = default;

void TfrmInEventDlg::Localize()
{
    TfrmEventDlg::Localize();
    setWindowTitle(TLocalizer::Instance().TextOr(QStringLiteral("InEventDlgCaption"), QString()));
}

void TfrmInEventDlg::AddHeadEditors(QFormLayout *_General)
{
    _General->addRow(Caption("EventDlgInput"),
        BindLookup(
            QStringLiteral("INID"), m_InEvents.mdIns(), QStringLiteral("ID"), QStringLiteral("CAPTION")));
}

void TfrmInEventDlg::FieldChanged(const QString &_Field)
{
    // The base handles every field first; only an INID change goes on to the arm mode check.
    TfrmEventDlg::FieldChanged(_Field);
    if (_Field != QLatin1String("INID"))
        return;
    const int armMode = m_Main.Property(QStringLiteral("ARM:CFG.MODE")).AsInteger();
    // The input comes back from the record as text, so an empty value is tested as input 0; the
    // record keeps the choice after the error.
    if (!EventValidation::IsInputAvailable(Field(QStringLiteral("INID")).toInt(), armMode))
        TfrmMessageDlg::Instance().ShowError(
            this, TLocalizer::Instance().TextOr(QStringLiteral("NotAvailableInput"), QString()));
}
