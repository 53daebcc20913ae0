#pragma once

// The pages of the module registry: the registered modules and the servers through which
// they are reached, one grid each over the registry's tables. Append, clone and modify open the
// module or server dialog on the pending edit; delete asks first, and a built-in server or one
// still in use is refused. The registry is local: its records are changed whatever module is
// connected.
#include "Page.h"

#include "Forms/RegistryDlgs.h"
#include "GridView.h"

#include <QPointer>

#include <functional>

class TRegistryPage : public TPage
{
public:
    bool IsConfiguration() const override { return false; }
    // The record commands and actRefresh.
    QStringList ToolbarActions() const override;
    bool Offers(TRecordCommand _Command) const override;
    bool CanRun(TRecordCommand _Command) const override;
    void Shown() override;
    TGridView *Grid() const override { return m_Grid; }

protected:
    TRegistryPage(const TPageContext &_Context, const char *_ActionName, const char *_Icon);
    TdmModuleManager &Registry() const;
    // The grid of _Table under a new page.
    QWidget *GridContent(
        QWidget *_Parent, const QString &_GridName, TMemData &_Table, const QStringList &_Columns);
    // Runs a write of the registry; a failure is shown (the lock message for a lock).
    void Write(const QString &_Method, const std::function<void()> &_Write);
    // Starts the edit of _Command (append, clone or modify) with _Start, which is false when
    // there is nothing to edit, and shows the page's dialog (made on first use) on it.
    template <class TDialog>
    void EditInDialog(
        QPointer<TDialog> &_Dialog, TRecordCommand _Command, const std::function<bool()> &_Start)
    {
        const TEditState state = _Command == rcAppend ? esAppend : _Command == rcClone ? esClone : esModify;
        if (!_Start())
            return;
        QWidget *window = m_Context.Host.HostWindow();
        if (!_Dialog)
            _Dialog = CreateForm<TDialog>(Registry(), window);
        _Dialog->SetEditState(state);
        _Dialog->ShowModal(window);
        m_Grid->SelectCurrentRecord();
    }

    TGridView *m_Grid = nullptr;
};

class TModuleRegistryPage : public TRegistryPage
{
public:
    explicit TModuleRegistryPage(const TPageContext &_Context);
    // Also the direct connect and the desktop shortcut of the focused module.
    QStringList ToolbarActions() const override;
    void Run(TRecordCommand _Command) override;
    TfrmModuleDlg *Dialog() const { return m_Dialog; }

protected:
    QWidget *CreateContent(QWidget *_Parent) override;

private:
    QPointer<TfrmModuleDlg> m_Dialog;
};

class TServersPage : public TRegistryPage
{
public:
    explicit TServersPage(const TPageContext &_Context);
    // Also the device list import of a cloud-directory account.
    QStringList ToolbarActions() const override;
    void Run(TRecordCommand _Command) override;
    TfrmServerDlg *Dialog() const { return m_Dialog; }

protected:
    QWidget *CreateContent(QWidget *_Parent) override;

private:
    QPointer<TfrmServerDlg> m_Dialog;
};
