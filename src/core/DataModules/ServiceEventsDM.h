#pragma once

#include "EventTableDM.h"

class TMemData;

// The service events (module table "SRVEV", dmServiceEvents): one record per internal event
// type of the module (a GSM or network fault, arming, an incoming call, …) and event type,
// saying whom the module notifies and how.
//
// Choosing a service event type fills in its Contact ID code, partition and zone from the
// type list (mdErrorTypes) and, for most types, fixes the event type; only an incoming call
// ("MTC") keeps the callers it applies to and its arm action.
class TdmServiceEvents final : public TdmEventTable
{
    Q_OBJECT
public:
    explicit TdmServiceEvents(QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmServiceEvents() override;

    TMemData &mdServiceEvents() const { return Memdata(); }
    TMemData &mdEventTypes() const { return EventTypes(); }
    TMemData &mdEcmTypes() const { return *m_EcmTypes; }
    TMemData &mdErrorTypes() const { return *m_ErrorTypes; }

    // Also rebuilds the service event types when the module type becomes known.
    void AttachMain(TdmMain *_Main) override;
    // Reopens the table empty and rebuilds the service event types.
    void Init() override;
    void Localize() override;

    void ReadServiceEvents() { ReadRecords(); }
    void RefreshServiceEvents() { RefreshRecords(); }
    void WriteServiceEvents() { WriteRecords(); }
    void AppendServiceEvents() { AppendRecord(); }
    bool CloneServiceEvent() { return CloneRecord(); }
    bool ModifyServiceEvent() { return ModifyRecord(); }
    void DeleteServiceEvent() { DeleteRecord(); }
    void PostServiceEvent(TRecordStatus _RecordStatus) { PostRecord(_RecordStatus); }
    void CancelServiceEvent() { CancelRecord(); }

    // The service event types with their Contact ID code, partition and zone.
    void InitErrorTypes();

    // One entry per service event type and type.
    TValidationArray FillValidationArray() const override;

protected:
    QStringList RowLayout() const override;
    void InitNewRecord() override;
    QString CheckRow(const QStringList &_Pieces) const override;
    std::pair<QString, QString> RecordKey() const override;
    QString KeyNotUniqueConstant() const override { return QStringLiteral("ServiceEventIsNotUnique"); }
    QString SelectProgressText() const override { return QStringLiteral("SelectSrvEvents"); }
    QString WriteProgressText() const override { return QStringLiteral("WriteServiceEvents"); }
    QString RefreshMethod() const override { return QStringLiteral("RefreshServiceEvents"); }

private:
    void OnEventTypeChange(TMemField &_Field);

    TMemData *m_EcmTypes;
    TMemData *m_ErrorTypes;
};
