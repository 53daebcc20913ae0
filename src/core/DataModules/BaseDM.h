#pragma once

#include <QObject>
#include <QString>

class TLocalizer;
class TMemData;

// The base of every data module: a named QObject that owns its in-memory tables and reads its
// translated texts from one localiser. Localize rebuilds what depends on the language, Init
// puts the module back into its starting state; both do nothing here.
class TdmBase : public QObject
{
    Q_OBJECT
public:
    // _Localizer: where the module's texts come from; the program's localiser when null.
    explicit TdmBase(const QString &_Name, QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmBase() override;

    QString Name() const { return objectName(); }
    TLocalizer &Localizer() const { return *m_Localizer; }

    virtual void Localize();
    virtual void Init();

protected:
    // The log sender of a method of this module: "Method (dmName)".
    QString Sender(const QString &_Method) const;
    // The translated constant; throws ELocalizationError when no language has it.
    QString Text(const QString &_ConstantName) const;
    // A new table owned by this module.
    TMemData &CreateMemData(const QString &_Name);

private:
    TLocalizer *m_Localizer;
};
