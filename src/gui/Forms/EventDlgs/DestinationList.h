#pragma once

#include <QListWidget>
#include <QStringList>

class TMemData;

// One destination check list of an event dialog (SMS numbers, voice calls, e-mail addresses,
// push devices, incoming calls): one checkable row per destination, every destination listed
// whether it has a number or not. The list writes the record's switch fields (prefix + n, 1
// when row n is checked, else 0) or, in its position form, one text field holding the 0-based
// positions of the checked rows each followed by a comma ("0,3,"; empty when none).
class TDestinationList : public QListWidget
{
    Q_OBJECT
public:
    // _Prefix + 1 … _Prefix + n switch fields ("S" → S1 …).
    static TDestinationList *Switches(const QString &_Prefix, QWidget *_Parent);
    // The positions of the checked rows in the text field _Field (EVQ).
    static TDestinationList *Positions(const QString &_Field, QWidget *_Parent);

    // The rows' captions; the checks stay as they are.
    void SetCaptions(const QStringList &_Captions);
    // Checks the rows from the record's current values, without emitting Changed.
    void Load(const TMemData &_Record);
    // Writes every field of the list into the record being edited.
    void Store(TMemData &_Record) const;
    // Unchecks every row without writing anything.
    void UncheckAll();
    QList<int> CheckedRows() const;
    // "Senki" when nothing is checked, else the checked captions.
    QString Summary() const;

signals:
    // The user checked or unchecked a row.
    void Changed();

private:
    TDestinationList(const QString &_Field, bool _Positions, QWidget *_Parent);

    QString m_Field;
    bool m_Positions;
    bool m_Loading = false;
};
