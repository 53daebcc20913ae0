/*
 * Adds an event-type picker and type-specific module settings to the common event dialog. The
 * settings editors are made by a form builder over a second field binder that works on the
 * module's property table, not on the event record. The incoming-call number list is the one group
 * tied to the event record: it is stored by hand on each change. The constructor runs Build and
 * then Localize, and the widgets created in AddHeadEditors and AddGroups are later used by
 * Localize, DoBeforeShow and LayoutByEventType. Each show and each ETYPE change pass through
 * LayoutByEventType, which shows only the groups that belong to the current type.
 */
#include "ServiceEventDlg.h"

#include "DestinationList.h"

#include "FieldBinder.h"
#include "FormBuilder.h"
#include "Forms/MessageDlg.h"
#include "NumberEdit.h"

#include "Common/Localizer.h"
#include "DataModules/FieldRules.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ServiceEventsDM.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Latin-1 is enough here because every literal passed in is plain ASCII.
QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

// The constant itself is passed as the alternative text.
QString Translated(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

// The event types whose type (alarm or recovery) the user chooses.
bool TypeIsOpen(const QString &_EventType)
{
    // Built once on first use. For example, "PWR" gives true and enables the type picker, while
    // "TST" gives false and disables it.
    static const QStringList open { S("GSM"), S("NW"), S("PWR"), S("MRS1"), S("MRS2"), S("MRS3"), S("MRS4") };
    return open.contains(_EventType);
}

} // namespace

TfrmServiceEventDlg::TfrmServiceEventDlg(
    TdmServiceEvents &_ServiceEvents, TEventModels &_Models, TdmMain &_Main, QWidget *_Parent)
    : TfrmEventDlg(_ServiceEvents, _Models, _Main, _Parent)
    , m_ServiceEvents(_ServiceEvents)
    , m_PropertyBinder(std::make_unique<TFieldBinder>(_Main.mdModuleProperties()))
{
    setObjectName(S("frmServiceEventDlg"));
    // The lambda holds _Main by reference, so the main module must outlive this binder.
    m_PropertyBinder->SetRuleContext([&_Main] { return TRuleContext::Of(_Main); });
    // A value the property rules refuse is reported here with its translated constant; the widget
    // argument is not used.
    connect(m_PropertyBinder.get(), &TFieldBinder::Refused, this,
        [this](QWidget *, TMessageType _Type, const QString &_Constant) {
            TfrmMessageDlg::Instance().ShowMessage(_Type, this, Translated(_Constant));
        });
    // Localize has to follow Build because it sets the texts of the widgets that Build creates.
    Build();
    TfrmServiceEventDlg::Localize();
}

TfrmServiceEventDlg::~TfrmServiceEventDlg() = default;

void TfrmServiceEventDlg::AddHeadEditors(QFormLayout *_General)
{
    // Items carry the CODE column as their data and show CAPTION, so the ETYPE field stores the
    // code.
    m_cbETYPE = BindLookup(S("ETYPE"), m_ServiceEvents.mdErrorTypes(), S("CODE"), S("CAPTION"));
    m_cbETYPE->setMaxVisibleItems(12);
    _General->addRow(Caption("EventDlgEventType"), m_cbETYPE);
}

void TfrmServiceEventDlg::AddGroups(QGridLayout *_Left)
{
    QWidget *data = DataGroup();
    auto *column = new QWidget(data);
    auto *box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    // Because the builder works on m_PropertyBinder, every editor made through `forms` writes a
    // module property and never the event record.
    m_PropertyForms = std::make_unique<TFormBuilder>(*m_PropertyBinder, column);
    TFormBuilder &forms = *m_PropertyForms;

    m_lcgPower = forms.Group(S("PowerThresholds"));
    forms.Decimal(S("ERR:CFG.P1L.DISPLAY"), S("PowerLow"), 9.5, 30, 1, S("VoltSuffix"));
    forms.Decimal(S("ERR:CFG.P1H.DISPLAY"), S("PowerRestore"), 10, 30, 1, S("VoltSuffix"));

    m_lcgTestReport = forms.Group(S("TestReport"));
    forms.Number(S("TSTR:CFG.TP"), S("TestFrequency"), 1, 168, S("HoursSuffix"));
    forms.Text(S("TSTR:CFG.TS.DISPLAY"), S("TestTime"))->setMaximumWidth(120);

    m_lcgDataTraffic = forms.Group(S("DataTraffic"));
    // Both editors are kept so LayoutByEventType can enable only the one that matches MNLA1 or
    // MNLA2 while the whole group stays visible.
    m_LIMA1 = forms.Number(S("MLC:CFG.LIMA1.DISPLAY"), S("DataWarning1"), 0, 2047, S("MiBSuffix"));
    m_LIMA2 = forms.Number(S("MLC:CFG.LIMA2.DISPLAY"), S("DataWarning2"), 0, 2047, S("MiBSuffix"));
    forms.Number(S("MLC:CFG.MDA"), S("DataTurningDay"), 1, 28);
    forms.Number(S("MLC:CFG.TRUA.DISPLAY"), S("DataRounding"), 0, 1024, S("KiBSuffix"));

    m_lcgIncomingCall = new QGroupBox(column);
    m_lcgIncomingCall->setObjectName(S("lcgIncomingCall"));
    auto *incoming = new QFormLayout(m_lcgIncomingCall);
    m_clEVQ = TDestinationList::Positions(S("EVQ"), m_lcgIncomingCall);
    // Tall enough for ten rows plus the frame on both sides and 4 pixels. For example, with
    // 20-pixel rows and a 1-pixel frame the height is 200 + 2 + 4 = 206.
    m_clEVQ->setMinimumHeight(m_clEVQ->sizeHintForRow(0) * 10 + 2 * m_clEVQ->frameWidth() + 4);
    // Changes made while DoBeforeShow loads the list are skipped so the load is not written back.
    // A user change is stored into the record, and then FieldChanged("EVQ") lets the base dialog
    // react like it does for any bound field.
    connect(m_clEVQ, &TDestinationList::Changed, this, [this] {
        if (m_InitPhase)
            return;
        m_clEVQ->Store(Record());
        FieldChanged(S("EVQ"));
    });
    incoming->addRow(Caption("EventDlgPhoneNumbers"), m_clEVQ);
    incoming->addRow(
        Caption("EventDlgAction"), BindLookup(S("ECM"), m_ServiceEvents.mdEcmTypes(), S("ID"), S("CAPTION")));
    box->addWidget(m_lcgIncomingCall);

    // LayoutByEventType shows this note only together with a module-settings group.
    m_lblModuleNote = new QLabel(column);
    m_lblModuleNote->setObjectName(S("lblModuleSettingsNote"));
    m_lblModuleNote->setWordWrap(true);
    m_lblModuleNote->setFixedWidth(320);
    box->addWidget(m_lblModuleNote);
    _Left->addWidget(column, _Left->rowCount(), 0);

    m_lblSmsNote = new QLabel(m_lcgMessage);
    m_lblSmsNote->setObjectName(S("lblSmsNote"));
    m_lblSmsNote->setWordWrap(true);
    m_lblSmsNote->setFixedWidth(320);
    // This relies on the base dialog giving m_lcgMessage a QFormLayout.
    qobject_cast<QFormLayout *>(m_lcgMessage->layout())->addRow(m_lblSmsNote);
}

void TfrmServiceEventDlg::Localize()
{
    TfrmEventDlg::Localize();
    setWindowTitle(Translated(S("ServiceEventDlgCaption")));
    // The guards allow Localize to run before the groups exist.
    if (m_PropertyForms)
        m_PropertyForms->Localize();
    if (m_lcgIncomingCall) {
        m_lcgIncomingCall->setTitle(Translated(S("EventDlgIncomingCall")));
        m_lblSmsNote->setText(Translated(S("SmsLengthNote")));
        m_lblModuleNote->setText(Translated(S("ModuleSettingsKeptNote")));
        FitNote(m_lblSmsNote);
        FitNote(m_lblModuleNote);
        m_clEVQ->SetCaptions(SmsCaptions());
    }
    // Runs after all the texts are set, so the group layout is prepared with the final caption
    // widths.
    PrepareLayoutGroups(DataGroup());
}

void TfrmServiceEventDlg::DoBeforeShow()
{
    TfrmEventDlg::DoBeforeShow();
    // The previous flag is saved and restored rather than cleared, so a call made while an outer
    // load is already running keeps that load's guard.
    const bool initPhase = m_InitPhase;
    m_InitPhase = true;
    m_clEVQ->SetCaptions(SmsCaptions());
    m_clEVQ->Load(Record());
    m_InitPhase = initPhase;
    // Refreshes the property editors from the module properties on every show, because those
    // values live outside the event record.
    m_PropertyBinder->Refresh();
    // The name is the event's identity once it exists.
    m_edNAME->setEnabled(m_EditState == esAppend || m_EditState == esClone);
    LayoutByEventType();
}

QWidget *TfrmServiceEventDlg::FirstEditor() const
{
    // Both branches are cast to QWidget because the conditional operator needs one common type.
    return m_EditState == esAppend || m_EditState == esClone ? static_cast<QWidget *>(m_edNAME)
                                                             : static_cast<QWidget *>(m_edCZONE);
}

void TfrmServiceEventDlg::FieldChanged(const QString &_Field)
{
    // The base handling runs first; only an ETYPE change then needs the extra work below.
    TfrmEventDlg::FieldChanged(_Field);
    if (_Field != QLatin1String("ETYPE"))
        return;
    // The table's rule empties EVQ and ECM for any other type; the list only follows.
    if (Field(S("ETYPE")) != QLatin1String("MTC"))
        m_clEVQ->UncheckAll();
    LayoutByEventType();
}

void TfrmServiceEventDlg::LayoutByEventType()
{
    // Each group's visibility and each editor's enabled state follow from the ETYPE code alone, so
    // calling this again with the same type changes nothing.
    const QString type = Field(S("ETYPE"));
    m_cbCTYPE->setEnabled(TypeIsOpen(type));
    m_lcgPower->setVisible(type == QLatin1String("PWR"));
    m_lcgTestReport->setVisible(type == QLatin1String("TST"));
    const bool traffic = type == QLatin1String("MNLA1") || type == QLatin1String("MNLA2");
    m_lcgDataTraffic->setVisible(traffic);
    m_LIMA1->setEnabled(type == QLatin1String("MNLA1"));
    m_LIMA2->setEnabled(type == QLatin1String("MNLA2"));
    m_lcgIncomingCall->setVisible(type == QLatin1String("MTC"));
    m_lblModuleNote->setVisible(
        m_lcgPower->isVisibleTo(this) || m_lcgTestReport->isVisibleTo(this) || traffic);
    // Resizing happens only on a shown dialog, because showing a type's group can make the dialog
    // grow.
    if (isVisible())
        adjustSize();
}
