/*
 * Sets the module's clock from a choice of two radio buttons and a time editor, and leaves the
 * result in Timestamp for the caller to read after an OK close. The time editor is enabled only
 * while "Időpont" is checked, and both DoBeforeShow and clicking "Időpont" reset it to the current
 * local time. "Now" always comes from m_Now, so tests can fix it with SetClock. OnOk reads m_Now
 * again, builds the moment with ChosenClockMoment and formats it with ModuleClockText.
 */
#include "TimeSyncDlg.h"

#include "Common/Localizer.h"
#include "Common/ModuleClockText.h"

#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Passes the constant to TextOr both as the key and as the second argument.
QString Text(const char *_Constant)
{
    const QString constant = QString::fromLatin1(_Constant);
    return TLocalizer::Instance().TextOr(constant, constant);
}

} // namespace

TfrmTimeSyncDlg::TfrmTimeSyncDlg(QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
    , m_Now([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("frmTimeSyncDlg"));
    QWidget *data = DataGroup();
    m_rbSystemTime = new QRadioButton(data);
    m_rbSystemTime->setObjectName(QStringLiteral("rbSystemTime"));
    m_rbTime = new QRadioButton(data);
    m_rbTime->setObjectName(QStringLiteral("rbTime"));
    m_teTime = new QTimeEdit(data);
    m_teTime->setObjectName(QStringLiteral("teTime"));
    m_teTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto *layout = new QVBoxLayout(data);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rbSystemTime);
    layout->addWidget(m_rbTime);
    layout->addWidget(m_teTime);
    // Starts on system time, so the UpdateEditor call below leaves the time editor disabled.
    m_rbSystemTime->setChecked(true);
    // One connection covers both buttons: with exclusive radio buttons, choosing either one
    // toggles rbSystemTime.
    connect(m_rbSystemTime, &QRadioButton::toggled, this, [this] { UpdateEditor(); });
    // Choosing "Időpont" starts from the time of now.
    connect(m_rbTime, &QRadioButton::clicked, this, [this] { ShowCurrentTime(); });

    m_actOk = new QAction(this);
    m_actOk->setObjectName(QStringLiteral("actOk"));
    QPushButton *ok = AddButton(m_actOk);
    ok->setDefault(true);
    connect(m_actOk, &QAction::triggered, this, &TfrmTimeSyncDlg::OnOk);
    UpdateEditor();
    // Called with its class name, so the constructor sets this dialog's texts explicitly.
    TfrmTimeSyncDlg::Localize();
}

TfrmTimeSyncDlg::~TfrmTimeSyncDlg() = default;

void TfrmTimeSyncDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Text("TimeSyncDlgCaption"));
    m_rbSystemTime->setText(Text("TimeSyncSystemTime"));
    m_rbTime->setText(Text("TimeSyncTime"));
    m_actOk->setText(Text("Ok"));
    actClose()->setText(Text("Cancel"));
}

void TfrmTimeSyncDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    // Runs on every show, so a dialog that is opened again does not keep an earlier entry.
    ShowCurrentTime();
    UpdateEditor();
}

void TfrmTimeSyncDlg::ShowCurrentTime()
{
    // toLocalTime makes a clock that returns UTC still show local wall time.
    m_teTime->setTime(m_Now().toLocalTime().time());
}

void TfrmTimeSyncDlg::UpdateEditor()
{
    m_teTime->setEnabled(m_rbTime->isChecked());
}

void TfrmTimeSyncDlg::OnOk()
{
    // m_Now is read again here, so "Rendszeridő" means the moment of confirming, not of opening.
    m_Timestamp = ModuleClockText(ChosenClockMoment(m_Now(), m_rbSystemTime->isChecked(), m_teTime->time()));
    m_CancelOnClose = false;
    done(mrOk);
}
