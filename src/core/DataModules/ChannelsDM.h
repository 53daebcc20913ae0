#pragma once

#include "BaseDM.h"

#include <QList>
#include <QPointer>
#include <QString>

class TMemData;
class TdmEventTable;
class TdmMain;

// The notification channels and destinations as the editors show them (part of the main
// data module's model, kept apart from it): the channel list the templates pick from
// (mdChannels: IP channels "m1" … "m4", voice numbers "c1", "c2"), the required/reserve list
// (mdChannelTypes), the mobile devices (mdAppids) and the cameras (mdIpCam), all named after
// the module's properties; and the captions of the destination columns of the event tables
// (S1 … S10, T1 … T10, E1 … E4, P1 … P4) and of the live event list.
//
// When a destination disappears (an SMS number or e-mail address emptied, a mobile device
// deleted), every event that used it loses it, so the module never receives a reference to a
// missing destination. Nothing is cleaned while the model is being initialised or loaded from
// a file.
class TdmChannels final : public TdmBase
{
    Q_OBJECT
public:
    explicit TdmChannels(QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmChannels() override;

    // The main data module: the properties the names come from, the caption settings, and the
    // signals that tell when they change.
    void AttachMain(TdmMain *_Main);
    // The event tables whose destinations are cleaned and captioned.
    void SetEventTables(const QList<TdmEventTable *> &_Tables);
    // Another table with destination columns (the live event list: also M1 … M4, C1, C2).
    void AddCaptionedTable(TMemData *_Table);

    TMemData &mdChannels() const { return *m_Channels; }
    TMemData &mdChannelTypes() const { return *m_ChannelTypes; }
    TMemData &mdAppids() const { return *m_Appids; }
    TMemData &mdIpCam() const { return *m_IpCam; }

    // Rebuild every list and caption.
    void Localize() override;
    void Init() override;

    void InitChannels();
    void InitChannelTypes();
    void InitAppids();
    void InitIpCam();
    void InitDestinationCaptions();

    // Remove destination n from every event of the three tables (an unchanged event becomes
    // modified).
    void ClearSmsNumber(int _Index);
    void ClearEmailAddress(int _Index);
    void ClearPush(int _Index);
    // Forgets mobile device n: its properties are cleared (the property record is left in
    // edit state, as an editor would) and no event sends it push messages any more.
    void DeleteAppid(int _Index);

    // A property changed: the lists and captions follow, and an emptied SMS number or e-mail
    // address is removed from the events (outside initialisation and file loads).
    void PropertyChanged(const QString &_Key);

    // What a template slot or the channel list shows for a channel ("m1" … "m4", "c1", "c2"):
    // its name, else its address or number, else "M1" … "C2"; empty for anything else.
    QString ChannelName(const QString &_Channel) const;
    // A caption setting of the main data module (CAPTION_NONE, CAPTION_REQUIRED, …), or the
    // translated constant standing for it without one.
    QString CaptionSetting(const QString &_Setting) const;

private:
    QString Property(const QString &_Key) const;
    // Whether destination clean-up is off: the model is being initialised or loaded.
    bool Loading() const;
    void ClearInEvents(const QString &_Field);
    void CaptionTable(TMemData &_Table) const;

    TdmMain *m_Main = nullptr;
    QList<TdmEventTable *> m_EventTables;
    QList<QPointer<TMemData>> m_CaptionedTables;
    TMemData *m_Channels;
    TMemData *m_ChannelTypes;
    TMemData *m_Appids;
    TMemData *m_IpCam;
};
