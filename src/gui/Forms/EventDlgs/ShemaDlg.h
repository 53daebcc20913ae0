#pragma once

#include "Forms/BaseDlg.h"

#include <QList>
#include <QString>

class QComboBox;
class QLineEdit;
class TdmChannels;
class TdmShemas;

// The notification template dialog ("Értesítési sablon"): the template's name and its six
// priority slots, each a channel and whether it must succeed, bound to the template being
// edited. "Rendben" runs the template rules (name required and unique, changed after a clone;
// a channel in one slot only) and posts; any other close cancels the edit.
class TfrmShemaDlg final : public TfrmBaseDlg
{
    Q_OBJECT
public:
    TfrmShemaDlg(TdmShemas &_Shemas, TdmChannels &_Channels, QWidget *_Parent = nullptr);
    ~TfrmShemaDlg() override;

    QLineEdit *NameEditor() const { return m_edNAME; }
    // Slot 1 … 6.
    QComboBox *ChannelEditor(int _Slot) const { return m_Channels.at(_Slot - 1); }
    QComboBox *StateEditor(int _Slot) const { return m_States.at(_Slot - 1); }
    const QString &ClonedName() const { return m_ClonedName; }

    void Localize() override;
    void done(int _Result) override;

protected:
    void DoBeforeShow() override;
    void DoAfterShow() override;

private:
    void Load();
    void OnOk();
    void UpdateStates();

    TdmShemas &m_Shemas;
    TdmChannels &m_ChannelsDM;
    QString m_ClonedName;
    QLineEdit *m_edNAME;
    QList<QComboBox *> m_Channels;
    QList<QComboBox *> m_States;
    QList<QWidget *> m_SlotLabels;
    QAction *m_actOk;
};
