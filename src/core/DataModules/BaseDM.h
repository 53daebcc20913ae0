#pragma once

#include <QObject>
#include <QString>

#include <functional>

class TLocalizer;
class TMemData;
class TdmMain;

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
    // Drops the connections of the main data module held in _Held to this module and holds
    // _Main instead; true when there is one to connect to.
    bool SwitchMain(TdmMain *&_Held, TdmMain *_Main);
    // The log sender of a method of this module: "Method (dmName)".
    QString Sender(const QString &_Method) const;
    // The translated constant; throws ELocalizationError when no language has it.
    QString Text(const QString &_ConstantName) const;
    // A new table owned by this module.
    TMemData &CreateMemData(const QString &_Name);
    // The read of one module table shared by the modules: counts one step and starts the select
    // job on _Table; _OnRead follows on success while this module lives, a failure resets the
    // operation status. Without a configuration model it only logs under _Method.
    void StartTableRead(TdmMain *_Main, const QString &_Method, const QString &_Table,
        const QString &_ProgressConstant, std::function<void()> _OnRead);
    // The success half of StartTableRead: hands the data slot's result text (empty without one)
    // to _Fill, then counts the step.
    static void FillFromDataSlot(TdmMain *_Main, const std::function<void(const QString &)> &_Fill);

private:
    TLocalizer *m_Localizer;
};
