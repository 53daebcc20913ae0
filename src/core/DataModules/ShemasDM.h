#pragma once

#include "EventValidation.h"
#include "RecordTable.h"

#include <QByteArray>
#include <QList>
#include <QString>

class TMemData;
class TMemField;
class TdmChannels;
class TdmEventTable;
class TdmMain;

// The notification templates (module table "EVSCH", key "NAME"; part of the main data
// module's model, kept apart from it): which monitoring receivers and voice numbers the module
// tries, in which order, and which of them must succeed. The event tables name a template in
// their field SNAME.
//
// A template has six priority slots; each is stored as one text, channel + "," + flag
// ("m1,1": IP channel 1, required), and shown as its two parts (PRn_CHANNEL, PRn_REQUIRED) and
// a caption. The text and its parts follow each other both ways.
//
// The rules the window and the dialog enforce live here too: at most ten templates, "DEFAULT"
// and templates in use cannot be deleted, names are unique, a channel appears in one slot.
class TdmShemas final : public TdmRecordTable
{
    Q_OBJECT
public:
    static constexpr int SlotCount = 6;
    static constexpr int MaxCount = 10;
    static constexpr const char *DefaultName = "DEFAULT";

    explicit TdmShemas(QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmShemas() override;

    // The main data module (module work, identification, signals; see AttachMain), the channel
    // names for the slot captions, and the event tables that use templates.
    void SetChannels(TdmChannels *_Channels) { m_Channels = _Channels; }
    void SetEventTables(const QList<TdmEventTable *> &_Tables) { m_EventTables = _Tables; }

    TMemData &mdShemas() const { return *m_Shemas; }

    // Reopens the table empty; without an identified module (UID_NEW empty) it holds the
    // default template.
    void Init() override;
    // Adds the template "DEFAULT": IP channels 1 … 4, then voice numbers 1 and 2, only the
    // first required.
    void CreateDefaultShema();

    // Counts one step and starts the select job on "EVSCH"; RefreshShemas follows.
    void ReadShemas();
    void RefreshShemas();
    // Empties the table and fills it from a select result (rows without a name, repeated or
    // broken ones are logged and skipped); returns the templates loaded.
    int Fill(const QString &_ResultText) override;
    // Writes the pending changes (key "NAME"); the step callbacks of the main data module follow.
    // A write chain sends new and changed templates before the events (wmNewAndMod) and the
    // deletions after them (wmDelete), so that no event ever names a missing template.
    void WriteShemas(TWriteMode _WriteMode = wmAll);
    // Loads the table from a configuration file's table file, the slots as they were saved.
    void LoadFromFile(const QString &_FileName);
    // The same from a table file's content in memory (EMemDataError when it does not load).
    void LoadFromData(const QByteArray &_Data);

    // Editing, as the template dialog does it.
    void AppendShema();
    bool CloneShema();
    bool ModifyShema();
    // Stores the edited template; a new one stays ssNew.
    void PostShema(TRecordStatus _RecordStatus);
    void CancelShema();
    // Marks the current template deleted; refused (false) for "DEFAULT" and for a template in
    // use.
    bool DeleteShema();
    // Whether an event of the three tables uses the current template (or _Name).
    bool IsUsedShema() const;
    bool IsUsedShema(const QString &_Name) const;

    // Template rule 1: adding or cloning is refused once ten templates exist (ShemaMaxCount).
    TValidationResult CanAppendShema() const;
    // Rules 2 and 3 for the current template: DefaultShemaCanNotDelete, UsedShemaCanNotDelete.
    TValidationResult CanDeleteShema() const;
    // Rule 5 on the template being edited: name required, name unique (and changed when
    // cloning), each channel in one slot only (ServerIsNotUnique, focus on the later slot's
    // channel when it is slot 2, 3 or 4).
    TValidationResult ValidateShema(const QString &_ClonedName) const;

    // Field names of slot n (1-based).
    static QString SlotField(int _Slot);
    static QString ChannelField(int _Slot);
    static QString RequiredField(int _Slot);
    static QString CaptionField(int _Slot);

private:
    void OnSlotChange(int _Slot);
    void OnSlotPartChange(int _Slot);
    // The slot text from its two parts; a channel without a flag is required, a flag without
    // a channel goes.
    void ComposeSlot(int _Slot);
    void SplitSlot(int _Slot);
    QString SlotCaption(const QString &_Channel, const QString &_Required) const;
    QString Get(const QString &_Field) const;
    void Set(const QString &_Field, const QString &_Value);

    TdmChannels *m_Channels = nullptr;
    QList<TdmEventTable *> m_EventTables;
    // The table, under the name the model gives it.
    TMemData *m_Shemas;
    // Set while a slot handler runs, so the part it sets does not call it back.
    bool m_OnSlotChange = false;
};
