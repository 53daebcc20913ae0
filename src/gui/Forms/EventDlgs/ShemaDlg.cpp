/*
 * Edits a notification template in a grid: a name row, a header row, and then one row per slot
 * with a channel picker and a state picker. A user action in any editor writes its field straight
 * into the template table and then calls Load, which is the one path from the table back to the
 * widgets. m_InitPhase keeps Load's own setters from writing back. DoBeforeShow refills the
 * pickers from the channel tables, remembers the name of a cloned template and loads. OnOk
 * validates and posts, and done cancels the table edit unless a post succeeded.
 */
#include "ShemaDlg.h"

#include "CharacterValidator.h"
#include "Forms/MessageDlg.h"

#include "Common/EditValidators.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/ChannelsDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ShemasDM.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

namespace {

// Latin-1 is enough because every literal passed in is plain ASCII.
QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

QString Translated(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

// Each row of _List becomes one item, showing the _Caption column and carrying the _Key column as
// data. An empty list leaves the box empty.
void Fill(QComboBox *_Box, const TMemData &_List, const QString &_Key, const QString &_Caption)
{
    _Box->clear();
    for (int row = 0; row < _List.RecordCount(); ++row)
        _Box->addItem(_List.RowText(row, _Caption), _List.RowText(row, _Key));
}

} // namespace

TfrmShemaDlg::TfrmShemaDlg(TdmShemas &_Shemas, TdmChannels &_Channels, QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
    , m_Shemas(_Shemas)
    , m_ChannelsDM(_Channels)
{
    setObjectName(S("frmShemaDlg"));
    auto *layout = new QGridLayout(DataGroup());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nameLabel = new QLabel(DataGroup());
    nameLabel->setObjectName(S("ShemaDlgName"));
    // The object name of each of these labels is also its text constant, which is how Localize
    // translates them in one loop.
    m_SlotLabels << nameLabel;
    m_edNAME = new QLineEdit(DataGroup());
    m_edNAME->setObjectName(S("edNAME"));
    m_edNAME->setMaxLength(20);
    m_edNAME->setValidator(new TCharacterValidator(&EditValidators::InputNameCharAccepted, m_edNAME));
    // textEdited fires only on user input, so each keystroke writes NAME, while Load's setText
    // does not.
    connect(m_edNAME, &QLineEdit::textEdited, this, [this](const QString &_Text) {
        if (!m_InitPhase)
            m_Shemas.mdShemas().FieldByName(S("NAME")).SetAsString(_Text);
    });
    layout->addWidget(nameLabel, 0, 0);
    layout->addWidget(m_edNAME, 0, 1, 1, 2);
    auto *channelHeader = new QLabel(DataGroup());
    channelHeader->setObjectName(S("ShemaDlgChannel"));
    auto *stateHeader = new QLabel(DataGroup());
    stateHeader->setObjectName(S("ShemaDlgState"));
    m_SlotLabels << channelHeader << stateHeader;
    layout->addWidget(channelHeader, 1, 1);
    layout->addWidget(stateHeader, 1, 2);
    // Slots are numbered from 1 and are placed from grid row 2, after the name row and the header
    // row. For example, slot 1 goes in row 2 and slot 6 in row 7.
    for (int slot = 1; slot <= TdmShemas::SlotCount; ++slot) {
        auto *number = new QLabel(QStringLiteral("%1.").arg(slot), DataGroup());
        auto *channel = new QComboBox(DataGroup());
        channel->setObjectName(S("cbChannel%1").arg(slot));
        channel->setMinimumContentsLength(18);
        channel->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        auto *state = new QComboBox(DataGroup());
        state->setObjectName(S("cbState%1").arg(slot));
        state->setMinimumContentsLength(10);
        state->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // The slot is captured by value so each picker writes its own field. Load follows so the
        // state pickers are enabled again to match the new channels.
        connect(channel, &QComboBox::activated, this, [this, slot, channel] {
            if (m_InitPhase)
                return;
            m_Shemas.mdShemas()
                .FieldByName(TdmShemas::ChannelField(slot))
                .SetAsString(channel->currentData().toString());
            Load();
        });
        connect(state, &QComboBox::activated, this, [this, slot, state] {
            if (m_InitPhase)
                return;
            m_Shemas.mdShemas()
                .FieldByName(TdmShemas::RequiredField(slot))
                .SetAsString(state->currentData().toString());
            Load();
        });
        layout->addWidget(number, slot + 1, 0);
        layout->addWidget(channel, slot + 1, 1);
        layout->addWidget(state, slot + 1, 2);
        // Both lists are indexed by slot − 1.
        m_Channels << channel;
        m_States << state;
    }

    m_actOk = new QAction(this);
    m_actOk->setObjectName(S("actOk"));
    QPushButton *ok = AddButton(m_actOk);
    ok->setDefault(true);
    ok->setMinimumWidth(88);
    CloseButton()->setMinimumWidth(88);
    connect(m_actOk, &QAction::triggered, this, &TfrmShemaDlg::OnOk);
    TfrmShemaDlg::Localize();
}

TfrmShemaDlg::~TfrmShemaDlg() = default;

void TfrmShemaDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Translated(S("ShemaDlgCaption")));
    // The cast holds because only QLabels are added to m_SlotLabels.
    for (QWidget *label : std::as_const(m_SlotLabels))
        static_cast<QLabel *>(label)->setText(Translated(label->objectName()));
    m_actOk->setText(Translated(S("Ok")));
    actClose()->setText(Translated(S("Cancel")));
}

// The init-phase flag is saved and restored, so Load can be called from the editors' own handlers
// without their writes coming back.
void TfrmShemaDlg::Load()
{
    const bool initPhase = m_InitPhase;
    m_InitPhase = true;
    const TMemData &table = m_Shemas.mdShemas();
    const QString name = table.FieldByName(S("NAME")).AsString();
    // The text is set only when it differs, so an unchanged name keeps its cursor and selection.
    if (m_edNAME->text() != name)
        m_edNAME->setText(name);
    for (int slot = 1; slot <= TdmShemas::SlotCount; ++slot) {
        QComboBox *channel = m_Channels.at(slot - 1);
        QComboBox *state = m_States.at(slot - 1);
        // findData returns −1 for a value not among the items, for example an empty channel, and
        // index −1 leaves the picker with no item selected.
        channel->setCurrentIndex(
            channel->findData(table.FieldByName(TdmShemas::ChannelField(slot)).AsString()));
        state->setCurrentIndex(state->findData(table.FieldByName(TdmShemas::RequiredField(slot)).AsString()));
    }
    UpdateStates();
    m_InitPhase = initPhase;
}

// Slots are indexed from 0 here, unlike the 1-based slot numbers used for the field names.
void TfrmShemaDlg::UpdateStates()
{
    // A slot's state means something only with a channel.
    for (int slot = 0; slot < TdmShemas::SlotCount; ++slot)
        m_States.at(slot)->setEnabled(!m_Channels.at(slot)->currentData().toString().isEmpty());
}

void TfrmShemaDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    // Any close cancels the edit until OnOk posts it.
    m_CancelOnClose = true;
    // Only a clone keeps its starting name; ValidateShema gets it, and for any other edit state it
    // is an empty string.
    m_ClonedName = m_EditState == esClone ? m_Shemas.mdShemas().FieldByName(S("NAME")).AsString() : QString();
    m_edNAME->setEnabled(m_EditState == esAppend || m_EditState == esClone);
    // The pickers are refilled on each show so channel changes appear. This has to happen before
    // Load, which finds the current items by their data.
    for (QComboBox *channel : std::as_const(m_Channels))
        Fill(channel, m_ChannelsDM.mdChannels(), S("NAME"), S("FRIENDLY_NAME"));
    for (QComboBox *state : std::as_const(m_States))
        Fill(state, m_ChannelsDM.mdChannelTypes(), S("ID"), S("CAPTION"));
    Load();
}

void TfrmShemaDlg::DoAfterShow()
{
    TfrmBaseDlg::DoAfterShow();
    if (m_edNAME->isEnabled())
        m_edNAME->setFocus();
    else
        m_Channels.first()->setFocus();
}

void TfrmShemaDlg::OnOk()
{
    // If the check fails, its message is shown and focus goes to the editor of the field it names.
    // A field that is neither NAME nor a channel field leaves the focus where it is.
    const TValidationResult result = m_Shemas.ValidateShema(m_ClonedName);
    if (!result.Ok()) {
        TfrmMessageDlg::Instance().ShowMessage(result.Kind, this, Translated(result.Constant));
        if (result.FocusField == QLatin1String("NAME"))
            m_edNAME->setFocus();
        for (int slot = 1; slot <= TdmShemas::SlotCount; ++slot) {
            if (result.FocusField == TdmShemas::ChannelField(slot))
                m_Channels.at(slot - 1)->setFocus();
        }
        return;
    }
    try {
        // The flag is cleared before posting so that done does not cancel a posted edit. It is set
        // again if the post throws, so a later close still cancels.
        m_CancelOnClose = false;
        m_Shemas.PostShema(m_EditState == esAppend ? ssNew : ssModified);
    } catch (const std::exception &error) {
        m_CancelOnClose = true;
        Log(ltError, Sender(S("OnOk")), QString::fromUtf8(error.what()));
        TfrmMessageDlg::Instance().ShowError(this, QString::fromUtf8(error.what()));
        return;
    }
    // m_CancelOnClose is false here, so done closes without cancelling the posted template.
    done(mrOk);
}

void TfrmShemaDlg::done(int _Result)
{
    // A failed cancel is only logged, so the dialog still closes.
    if (m_CancelOnClose) {
        try {
            m_Shemas.CancelShema();
        } catch (const std::exception &error) {
            Log(ltError, Sender(S("CancelShema")), QString::fromUtf8(error.what()));
        }
    }
    TfrmBaseDlg::done(_Result);
}
