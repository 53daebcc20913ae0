#pragma once

#include "EventValidation.h"
#include "RecordTable.h"

#include <QByteArray>
#include <QString>

class TMemData;
class TdmMain;

// The voice message slots (module table "VFLIST", key "NAME"; part of the main data module's
// model, kept apart from it): one record per slot with its number, the voice's name and
// whether a voice is stored. The event tables' VI names a slot by its number. The table
// always holds at least fifteen slots.
//
// Uploading or deleting a voice is module work of its own (the voice transfer jobs); their
// callbacks update the slot here, to be written with the other tables.
class TdmVoiceCaptions final : public TdmRecordTable
{
    Q_OBJECT
public:
    static constexpr int SlotCount = 15;
    static constexpr int CaptionSize = 20;

    explicit TdmVoiceCaptions(QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmVoiceCaptions() override;

    TMemData &mdVoiceCaptions() const { return *m_VoiceCaptions; }

    // Reopens the table with the fifteen slots, all new.
    void Init() override;
    // Appends new slots "Audio n" until the table has _Count.
    void CompleteSlots(int _Count = SlotCount);
    // The slots whose STATUS asks for a change that someone made (hidden deleted ones too).
    // A slot the program only completed ("Audio n", no voice) goes out with a full write,
    // yet is nobody's edit.
    int ChangedSlots() const;

    // Counts one step and starts the select job on "VFLIST"; RefreshVoiceCaptions follows.
    void ReadVoiceCaptions();
    void RefreshVoiceCaptions();
    // Empties the table and fills it from a select result (a row that cannot be read is logged
    // and skipped), then completes it to fifteen slots. Returns the slots read.
    int Fill(const QString &_ResultText) override;
    // Writes the pending changes (key "NAME"); the step callbacks of the main data module follow.
    void WriteVoiceCaptions();
    // Loads the table from a configuration file's table file and completes it to fifteen slots.
    void LoadFromFile(const QString &_FileName);
    // The same from a table file's content in memory (EMemDataError when it does not load).
    void LoadFromData(const QByteArray &_Data);

    // Editing a slot's caption, as the voice-caption dialog does it.
    bool ModifyVoiceCaption();
    void PostVoiceCaptions(TRecordStatus _RecordStatus);
    void CancelVoiceCaption();
    // The dialog's checks on the edited caption: required, unique.
    TValidationResult ValidateVoiceCaption() const;

    // Counts one step and asks the module to erase the current slot's voice. The outcome
    // decides the callback: success renames the slot "Audio n" with no voice, failure leaves
    // it; either tells the user.
    void DeleteVoice();
    void DeleteVoiceSucces();
    void DeleteVoiceFailed();
    // Uploads a sound file into slot _VoiceIndex; on success the slot takes the file's name.
    void VoiceUpload(int _VoiceIndex, const QString &_FileName);
    void VoiceUploadSucces();

    // A caption made from a file name: the name without folder and extension, without the
    // characters a caption cannot hold (the module's notation and the editors' refused
    // characters, control characters), cut to twenty characters, and made unique among the
    // other slots' captions (a number is added). Never empty: "Audio " + the slot number then.
    QString CaptionFromFileName(const QString &_FileName, const QString &_SlotName) const;

signals:
    // A message for the user (information after a voice deletion).
    void MessageRequested(TMessageType _Type, const QString &_Text);

private:
    // The slot whose voice is being deleted or uploaded, and the upload's file.
    QString m_PendingSlot;
    QString m_PendingFileName;

    // The table, under the name the model gives it.
    TMemData *m_VoiceCaptions;
};
