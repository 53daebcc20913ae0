/*
 * Edits a relay operation value in a modal dialog. GetRpValue parses the value into a
 * RelayOperation::TOperation and shows either the mono page with one duration or the pulse page
 * with MaxSequences groups of on, off, repeat and pause. On Ok it composes the edited fields back
 * into text. Each time is a digits editor plus a unit combo, converted to and from milliseconds.
 * Leaving an editor clamps out-of-range times and repeat counts in place, and OnOk checks the used
 * sequences again; m_InitPhase keeps these checks quiet while values are loaded. Cancel or an
 * unparsable value returns the incoming text unchanged.
 */
#include "RpEditorDlg.h"

#include "Forms/MessageDlg.h"

#include "Common/EditValidators.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/MainDM.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

QString Translated(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

QLineEdit *DigitsEditor(QWidget *_Parent, const QString &_Name, int _Digits)
{
    auto *editor = new QLineEdit(_Parent);
    editor->setObjectName(_Name);
    editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Digits only: a sign, a separator or an exponent is not taken.
    editor->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(_Digits)), editor));
    editor->setMaximumWidth(90);
    return editor;
}

// Indexed by sequence from 0: the group titles, and the warnings OnOk shows for the first
// incomplete sequence.
const char *const c_GroupCaptions[] = { "FirstPulseSequence", "SecondPulseSequence", "ThirdPulseSequence" };
const char *const c_Required[] = { "FirstSeqRequired", "SecondSeqRequired", "ThirdSeqRequired" };

} // namespace

TfrmRpEditorDlg::TfrmRpEditorDlg(QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
{
    setObjectName(S("frmRpEditorDlg"));
    auto *layout = new QVBoxLayout(DataGroup());
    layout->setContentsMargins(0, 0, 0, 0);
    // Page 0 is the mono page and page 1 the pulse page, in the order added below; GetRpValue
    // selects by these indices.
    m_Pages = new QStackedWidget(DataGroup());
    m_Pages->setObjectName(S("pcRpType"));
    layout->addWidget(m_Pages);

    auto *mono = new QWidget(m_Pages);
    mono->setObjectName(S("tsMono"));
    auto *monoForm = new QFormLayout(mono);
    m_Duration = CreateTime(mono, S("Duration"));
    auto *durationLabel = new QLabel(mono);
    durationLabel->setObjectName(S("Duration"));
    // Each label's object name is its caption constant without the Rp prefix, which Localize adds.
    m_Captions << durationLabel;
    auto *durationRow = new QWidget(mono);
    auto *durationBox = new QHBoxLayout(durationRow);
    durationBox->setContentsMargins(0, 0, 0, 0);
    durationBox->addWidget(m_Duration.Value);
    durationBox->addWidget(m_Duration.Unit);
    monoForm->addRow(durationLabel, durationRow);
    m_Pages->addWidget(mono);

    auto *pulse = new QWidget(m_Pages);
    pulse->setObjectName(S("tsPulse"));
    auto *pulseBox = new QVBoxLayout(pulse);
    auto *countForm = new QFormLayout;
    m_cbCount = new QComboBox(pulse);
    m_cbCount->setObjectName(S("cbSequenceCount"));
    // The items carry the counts 1 to MaxSequences as data, so index i holds count i+1.
    for (int count = 1; count <= RelayOperation::MaxSequences; ++count)
        m_cbCount->addItem(QString::number(count), count);
    auto *countLabel = new QLabel(pulse);
    countLabel->setObjectName(S("PulseSequenceCount"));
    m_Captions << countLabel;
    countForm->addRow(countLabel, m_cbCount);
    pulseBox->addLayout(countForm);
    // activated fires only on a user choice, not on the setCurrentIndex calls in Load.
    connect(m_cbCount, &QComboBox::activated, this, [this] { ApplyCount(); });
    for (int k = 0; k < RelayOperation::MaxSequences; ++k) {
        TGroup group;
        group.Box = new QGroupBox(pulse);
        group.Box->setObjectName(S("lcgSequence%1").arg(k + 1));
        auto *grid = new QFormLayout(group.Box);
        const QString suffix = QString::number(k + 1);
        // Adds one labelled line: a time has its unit combo on the right, the repeat editor a
        // stretch instead.
        const auto row = [&](const char *_Caption, QWidget *_Left, QWidget *_Right) {
            auto *label = new QLabel(group.Box);
            label->setObjectName(S(_Caption));
            m_Captions << label;
            auto *line = new QWidget(group.Box);
            auto *box = new QHBoxLayout(line);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(_Left);
            if (_Right)
                box->addWidget(_Right);
            else
                box->addStretch(1);
            grid->addRow(label, line);
        };
        group.On = CreateTime(group.Box, S("On") + suffix);
        group.Off = CreateTime(group.Box, S("Off") + suffix);
        group.Repeat = DigitsEditor(group.Box, S("edRepeat") + suffix, 2);
        // The editor pointer is captured by value because group is a loop local that is copied
        // into m_Groups.
        connect(group.Repeat, &QLineEdit::editingFinished, this,
            [this, editor = group.Repeat] { CheckRepeat(editor); });
        group.Pause = CreateTime(group.Box, S("Pause") + suffix);
        row("OnTime", group.On.Value, group.On.Unit);
        row("OffTime", group.Off.Value, group.Off.Unit);
        row("RepeatCount", group.Repeat, nullptr);
        row("PauseTime", group.Pause.Value, group.Pause.Unit);
        pulseBox->addWidget(group.Box);
        m_Groups << group;
    }
    m_Pages->addWidget(pulse);

    m_actOk = new QAction(this);
    m_actOk->setObjectName(S("actOk"));
    QPushButton *ok = AddButton(m_actOk);
    ok->setDefault(true);
    ok->setMinimumWidth(88);
    CloseButton()->setMinimumWidth(88);
    connect(m_actOk, &QAction::triggered, this, &TfrmRpEditorDlg::OnOk);
    // Qualified so the constructor runs this class's version, which sets every caption, unit item
    // and button text.
    TfrmRpEditorDlg::Localize();
}

TfrmRpEditorDlg::~TfrmRpEditorDlg() = default;

TfrmRpEditorDlg::TTime TfrmRpEditorDlg::CreateTime(QWidget *_Parent, const QString &_Name)
{
    TTime time;
    // Object names become ed<name> and cb<name>Unit, e.g. edOn1 and cbOn1Unit for the first
    // sequence's on time.
    time.Value = DigitsEditor(_Parent, S("ed") + _Name, 7);
    time.Unit = new QComboBox(_Parent);
    time.Unit->setObjectName(S("cb") + _Name + S("Unit"));
    for (const int unit :
        { EditValidators::muMillisecond, EditValidators::muSecond, EditValidators::muMinute })
        time.Unit->addItem(QString(), unit);
    time.Unit->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The check runs on commit, never per keystroke.
    connect(time.Value, &QLineEdit::editingFinished, this, [this, time] {
        if (isVisible())
            CheckTime(time);
    });
    // A unit change rechecks at once, since it changes the period without any edit of the number.
    connect(time.Unit, &QComboBox::activated, this, [this, time] { CheckTime(time); });
    return time;
}

void TfrmRpEditorDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Translated(S("RpEditorDlgCaption")));
    for (QWidget *caption : std::as_const(m_Captions)) {
        if (auto *label = qobject_cast<QLabel *>(caption))
            label->setText(Translated(S("Rp") + caption->objectName()));
    }
    for (int k = 0; k < m_Groups.size(); ++k)
        m_Groups.at(k).Box->setTitle(Translated(S(c_GroupCaptions[k])));
    // Every combo other than the count is a unit combo with the three items from CreateTime, so
    // the texts are set by index.
    for (QComboBox *unit : findChildren<QComboBox *>()) {
        if (unit == m_cbCount)
            continue;
        unit->setItemText(0, Translated(S("Millisecond")));
        unit->setItemText(1, Translated(S("Second")));
        unit->setItemText(2, Translated(S("Minute")));
    }
    m_actOk->setText(Translated(S("Ok")));
    actClose()->setText(Translated(S("Cancel")));
    PrepareLayoutGroups(DataGroup());
}

QLineEdit *TfrmRpEditorDlg::Time(int _Sequence, int _Part) const
{
    // A negative sequence picks the mono duration; otherwise part 0 is on, 1 is off and any other
    // part is pause.
    if (_Sequence < 0)
        return m_Duration.Value;
    const TGroup &group = m_Groups.at(_Sequence);
    return _Part == 0 ? group.On.Value : _Part == 1 ? group.Off.Value : group.Pause.Value;
}

QComboBox *TfrmRpEditorDlg::Unit(int _Sequence, int _Part) const
{
    if (_Sequence < 0)
        return m_Duration.Unit;
    const TGroup &group = m_Groups.at(_Sequence);
    return _Part == 0 ? group.On.Unit : _Part == 1 ? group.Off.Unit : group.Pause.Unit;
}

QLineEdit *TfrmRpEditorDlg::Repeat(int _Sequence) const
{
    return m_Groups.at(_Sequence).Repeat;
}

void TfrmRpEditorDlg::ShowTime(const TTime &_Time, qint64 _Milliseconds)
{
    // Zero or a negative time shows as an empty editor with the first unit, milliseconds.
    if (_Milliseconds <= 0) {
        _Time.Value->clear();
        _Time.Unit->setCurrentIndex(0);
        return;
    }
    qint64 quantity = 0;
    int unit = EditValidators::muMillisecond;
    int rate = 1;
    // Fills quantity and unit for display; rate is not used here.
    TdmMain::OptimizeTimeMeValue(_Milliseconds, quantity, unit, rate);
    _Time.Value->setText(QString::number(quantity));
    // A unit not found in the combo falls back to the first item instead of leaving no selection.
    _Time.Unit->setCurrentIndex(qMax(0, _Time.Unit->findData(unit)));
}

qint64 TfrmRpEditorDlg::Milliseconds(const TTime &_Time) const
{
    // Empty or non-numeric text converts to 0, so an empty editor counts as 0 ms.
    return _Time.Value->text().toLongLong()
        * EditValidators::MeasurementRate(_Time.Unit->currentData().toInt());
}

bool TfrmRpEditorDlg::CheckTime(const TTime &_Time)
{
    // Loading, the rewrite below, disabled editors of unused sequences and empty editors all pass
    // without a check.
    if (m_InitPhase || m_OnTimePeriodChange || !_Time.Value->isEnabled() || _Time.Value->text().isEmpty())
        return true;
    qint64 milliseconds = Milliseconds(_Time);
    // ClampPeriod returns true for a value in range; otherwise milliseconds holds the limit that
    // was crossed.
    if (RelayOperation::ClampPeriod(milliseconds))
        return true;
    // Set while the editors are rewritten and the message is shown, so an editingFinished arriving
    // meanwhile returns at the top.
    m_OnTimePeriodChange = true;
    // Too short: 5 milliseconds; too long: 60 minutes.
    if (milliseconds == RelayOperation::PeriodMinimum) {
        _Time.Value->setText(QString::number(milliseconds));
        _Time.Unit->setCurrentIndex(_Time.Unit->findData(int(EditValidators::muMillisecond)));
    } else {
        // The maximum is shown in whole minutes: 3,600,000 ms / 60000 gives 60 with the minute
        // unit.
        _Time.Value->setText(QString::number(milliseconds / 60000));
        _Time.Unit->setCurrentIndex(_Time.Unit->findData(int(EditValidators::muMinute)));
    }
    TfrmMessageDlg::Instance().ShowInformation(this, Translated(S("TimePeriodValidationError")));
    m_OnTimePeriodChange = false;
    // false only reports that the value was replaced; OnOk ignores it.
    return false;
}

void TfrmRpEditorDlg::CheckRepeat(QLineEdit *_Repeat)
{
    if (m_InitPhase || !_Repeat->isEnabled())
        return;
    // Text such as "07" is rewritten to "7" even when the count is in range, since it differs from
    // the number's own form.
    const int count = RelayOperation::ClampRepeat(_Repeat->text().toInt());
    if (_Repeat->text() != QString::number(count))
        _Repeat->setText(QString::number(count));
}

void TfrmRpEditorDlg::Load(const RelayOperation::TOperation &_Operation)
{
    // Checks stay off while the stored value is filled in.
    m_InitPhase = true;
    if (_Operation.Mono) {
        ShowTime(m_Duration, _Operation.Duration);
    } else {
        // E.g. two parsed sequences select index 1, the count 2; an empty list selects index 0,
        // the count 1.
        m_cbCount->setCurrentIndex(qMax(0, int(_Operation.Sequences.size()) - 1));
        for (int k = 0; k < m_Groups.size(); ++k) {
            const TGroup &group = m_Groups.at(k);
            // Groups past the parsed list get a default-constructed sequence from value().
            const RelayOperation::TSequence sequence = _Operation.Sequences.value(k);
            ShowTime(group.On, sequence.On);
            ShowTime(group.Off, sequence.Off);
            // A repeat of 0 or less shows as empty.
            group.Repeat->setText(sequence.Repeat > 0 ? QString::number(sequence.Repeat) : QString());
            ShowTime(group.Pause, sequence.Pause);
        }
    }
    m_InitPhase = false;
}

void TfrmRpEditorDlg::ApplyCount()
{
    const int count = m_cbCount->currentData().toInt();
    // The loop starts at 1, so the first group always stays enabled whatever the count.
    for (int k = 1; k < m_Groups.size(); ++k) {
        const TGroup &group = m_Groups.at(k);
        // E.g. count 2 keeps groups 0 and 1 enabled and disables group 2.
        const bool enabled = k < count;
        group.Box->setEnabled(enabled);
        for (const TTime &time : { group.On, group.Off, group.Pause }) {
            // Disabled groups are cleared so they collect as 0; an enabled group with no time gets
            // DefaultTime in milliseconds, unit index 0.
            if (!enabled) {
                time.Value->clear();
                time.Unit->setCurrentIndex(0);
            } else if (time.Value->text().toLongLong() == 0) {
                time.Value->setText(QString::number(RelayOperation::DefaultTime));
                time.Unit->setCurrentIndex(0);
            }
        }
        if (!enabled)
            group.Repeat->clear();
        else if (group.Repeat->text().toInt() == 0)
            group.Repeat->setText(QString::number(RelayOperation::DefaultRepeat));
    }
}

RelayOperation::TOperation TfrmRpEditorDlg::Collected() const
{
    RelayOperation::TOperation operation;
    // Duration is read on both pages and every group is read, enabled or not; Compose also gets
    // the selected count.
    operation.Mono = m_RPType == rptMono;
    operation.Duration = Milliseconds(m_Duration);
    for (const TGroup &group : m_Groups) {
        RelayOperation::TSequence sequence;
        sequence.On = Milliseconds(group.On);
        sequence.Off = Milliseconds(group.Off);
        sequence.Repeat = group.Repeat->text().toInt();
        sequence.Pause = Milliseconds(group.Pause);
        operation.Sequences << sequence;
    }
    return operation;
}

QString TfrmRpEditorDlg::GetRpValue(
    QWidget *_PopupParent, const QString &_CurrentRP1Display, const QString &_CurrentRP1Value)
{
    // Only the exact text mono selects the mono page; any other display text is treated as pulse.
    m_RPType = _CurrentRP1Display == QLatin1String("mono") ? rptMono : rptPulse;
    QString why;
    const std::optional<RelayOperation::TOperation> operation
        = RelayOperation::Parse(m_RPType == rptMono ? S("mono") : S("pulse"), _CurrentRP1Value, &why);
    // Unparsable input is logged with Parse's reason, the user sees the value in the message, and
    // the dialog is not shown.
    if (!operation) {
        Log(ltError, Sender(S("GetRpValue")), why);
        TfrmMessageDlg::Instance().ShowError(
            _PopupParent, Translated(S("RpValueNotLoadable")).replace(S("%s"), _CurrentRP1Value));
        return _CurrentRP1Value;
    }
    m_Pages->setCurrentIndex(m_RPType == rptMono ? 0 : 1);
    Load(*operation);
    if (m_RPType == rptPulse) {
        // Run with checks off, to disable the unused groups and fill empty used ones with
        // defaults.
        m_InitPhase = true;
        ApplyCount();
        m_InitPhase = false;
    }
    // Only the shown page counts for the dialog's size.
    for (int page = 0; page < m_Pages->count(); ++page)
        m_Pages->widget(page)->setSizePolicy(
            page == m_Pages->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored,
            page == m_Pages->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // Cancel returns the incoming value as it was.
    if (ShowModal(_PopupParent) != mrOk)
        return _CurrentRP1Value;
    return RelayOperation::Compose(Collected(), m_cbCount->currentData().toInt());
}

void TfrmRpEditorDlg::DoAfterShow()
{
    // Focus goes to the duration or to the first sequence's on time.
    TfrmBaseDlg::DoAfterShow();
    (m_RPType == rptMono ? m_Duration.Value : m_Groups.first().On.Value)->setFocus();
}

void TfrmRpEditorDlg::OnOk()
{
    if (m_RPType == rptPulse) {
        // The commit checks again, for a value Enter confirmed without leaving its editor.
        const int count = m_cbCount->currentData().toInt();
        // Only groups within the chosen count are checked; CheckTime's result is ignored because
        // it has already put any clamped value into the editor.
        for (int k = 0; k < count; ++k) {
            const TGroup &group = m_Groups.at(k);
            for (const TTime &time : { group.On, group.Off, group.Pause })
                CheckTime(time);
            CheckRepeat(group.Repeat);
        }
        // Returns 0 when every used sequence is complete, else a 1-based number: 2 shows
        // SecondSeqRequired and the dialog stays open.
        const int incomplete = RelayOperation::FirstIncompleteSequence(Collected().Sequences, count);
        if (incomplete > 0) {
            TfrmMessageDlg::Instance().ShowWarning(this, Translated(S(c_Required[incomplete - 1])));
            return;
        }
    } else {
        // The mono duration is only clamped; nothing on this page refuses Ok.
        CheckTime(m_Duration);
    }
    m_CancelOnClose = false;
    done(mrOk);
}
