#pragma once

#include "EventTableDM.h"

class TMemData;

// The SMS commands (module table "UEVCFG", dmUevCfg): one record per command text the module
// accepts by SMS, with what it does (an arm action, the relays) and whom it notifies. A
// command text may occur only once.
class TdmUevCfg final : public TdmEventTable
{
    Q_OBJECT
public:
    explicit TdmUevCfg(QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmUevCfg() override;

    TMemData &mdUevCfg() const { return Memdata(); }
    TMemData &mdEventTypes() const { return EventTypes(); }
    TMemData &mdEcmTypes() const { return *m_EcmTypes; }

    void Localize() override;

    void ReadUevCfg() { ReadRecords(); }
    void RefreshUevCfg() { RefreshRecords(); }
    void WriteUevCfg() { WriteRecords(); }
    void AppendUevCfg() { AppendRecord(); }
    bool CloneUevCfg() { return CloneRecord(); }
    bool ModifyUevCfg() { return ModifyRecord(); }
    void DeleteUevCfg() { DeleteRecord(); }
    void PostUevCfg(TRecordStatus _RecordStatus) { PostRecord(_RecordStatus); }
    void CancelUevCfg() { CancelRecord(); }

    // One entry per visible command, keyed by its whole command text.
    TValidationArray FillValidationArray() const override;

protected:
    QStringList RowLayout() const override;
    void InitNewRecord() override;
    std::pair<QString, QString> RecordKey() const override;
    QString KeyNotUniqueConstant() const override { return QStringLiteral("UevCfgIsNotUnique"); }
    QString SelectProgressText() const override { return QStringLiteral("SelectUevCfg"); }
    QString WriteProgressText() const override { return QStringLiteral("WriteUevCfg"); }
    QString RefreshMethod() const override { return QStringLiteral("RefreshUevCfg"); }

private:
    TMemData *m_EcmTypes;
};
