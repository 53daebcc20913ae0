#pragma once

#include "EventTableDM.h"

class TMemData;

// The input events (module table "INEV", dmInEvents): one record per input and event type,
// saying whom the module notifies and how when the input triggers or restores. An input may
// have at most one alarm and one recovery event.
//
// Besides the event table it keeps the input list the input picker shows (mdIns, rebuilt from
// the main data module's input table after every input read) and the type list.
class TdmInEvents final : public TdmEventTable
{
    Q_OBJECT
public:
    explicit TdmInEvents(QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmInEvents() override;

    TMemData &mdInEvents() const { return Memdata(); }
    TMemData &mdInEventTypes() const { return EventTypes(); }
    TMemData &mdIns() const { return *m_Ins; }

    // Also rebuilds the input list whenever the main data module has read its inputs.
    void AttachMain(TdmMain *_Main) override;
    // Reopens the table empty and rebuilds the input list.
    void Init() override;
    void Localize() override;

    void ReadInEvents() { ReadRecords(); }
    void RefreshInEvents() { RefreshRecords(); }
    void WriteInEvents() { WriteRecords(); }
    void AppendInEvents() { AppendRecord(); }
    bool CloneInEvent() { return CloneRecord(); }
    bool ModifyInEvent() { return ModifyRecord(); }
    void DeleteInEvent() { DeleteRecord(); }
    void PostInEvent(TRecordStatus _RecordStatus) { PostRecord(_RecordStatus); }
    void CancelInEvent() { CancelRecord(); }

    // Whether a visible event belongs to input _Index.
    bool HasInEvent(int _Index) const;
    // Deletes every visible event of input _Index (an arm mode took the input over).
    void DeleteInEvents(int _Index);
    // The inputs among 5 and 6 that arm mode _ArmMode takes over and that have events now.
    QList<int> InputsTakenByArmMode(int _ArmMode) const;
    // The question that names _Inputs ("ArmModeWarningZ6" + "IN5IN6", "IN5" or "IN6"); empty
    // for none.
    static QString ArmModeWarningConstant(const QList<int> &_Inputs);

    // Rebuilds mdIns from an input table (records with ID "IN1", "IN2", …); without one, from
    // the main data module's inputs, or empty.
    void InitIns(const TMemData *_Inputs);
    void InitIns();
    void InitInEventTypes() { InitEventTypeList(); }

    // One entry per input (of the input list, and of the events themselves) and type.
    TValidationArray FillValidationArray() const override;
    // The checks of the base and, last, whether the arm mode leaves the input free (error
    // "NotAvailableInput").
    TValidationResult Validate(const TValidationArray &_Array, const QString &_ClonedName) const override;
    TValidationResult Validate(
        const TValidationArray &_Array, const QString &_ClonedName, int _ArmMode) const;

protected:
    QStringList RowLayout() const override;
    void InitNewRecord() override;
    QString CheckRow(const QStringList &_Pieces) const override;
    std::pair<QString, QString> RecordKey() const override;
    QString KeyNotUniqueConstant() const override { return QStringLiteral("InEventIsNotUnique"); }
    QString SelectProgressText() const override { return QStringLiteral("SelectInevs"); }
    QString WriteProgressText() const override { return QStringLiteral("WriteInEvents"); }
    QString RefreshMethod() const override { return QStringLiteral("RefreshInEvents"); }

private:
    // The arm mode of the module's configuration; 0 without the main data module.
    int ArmMode() const;
    void OnInputChange(TMemField &_Field);

    TMemData *m_Ins;
};
