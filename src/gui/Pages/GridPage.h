#pragma once

#include "Page.h"

#include "GridView.h"

#include "DataModules/EventValidation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A grid page as data: the record table it shows, how its columns look and change, and the
// record commands it offers with what they do.
struct TGridPageDescriptor
{
    struct TLookup
    {
        QString Field;
        TMemData *List;
        QString KeyField;
        QString CaptionField;
    };

    // Delete: an optional refusal first (a template still in use), then the question, then the
    // data module's delete.
    struct TDeletion
    {
        std::function<TValidationResult()> Allowed;
        QString Question;
        std::function<void()> Delete;
    };

    const char *ActionName = nullptr;
    const char *Icon = nullptr;
    // The view's object name ("tvInEvents"); its stored layout is named after it.
    QString GridName;
    TMemData *Table = nullptr;
    QStringList Columns;
    // The columns changed in place; every other column is read only.
    QStringList EditableFields;
    // Integer 1/0 columns shown as check boxes.
    QStringList SwitchFields;
    QList<TLookup> Lookups;
    // How an in-place change reaches the data module (none: nothing is changed in place).
    std::optional<TRecordEditing> Editing;

    // Modify edits the first editable cell of the current row, or runs ModifyDialog (true when
    // the record was edited, so the grid selects it again).
    bool ModifyInPlace = false;
    std::function<bool()> ModifyDialog;
    // Append and Clone: the data module's operation and the record's dialog (true when a
    // record was edited). Append needs no record to start from.
    std::function<bool()> AppendDialog;
    std::function<bool()> CloneDialog;
    std::optional<TDeletion> Deletion;
    // What a double-click or Enter on a row runs.
    std::optional<TRecordCommand> Activation;
};

// A page that is one grid over a record table, built from its descriptor. The record commands
// act on the grid's current record through the data module's own operations.
class TGridPage : public TPage
{
public:
    TGridPage(const TPageContext &_Context, TGridPageDescriptor _Descriptor);

    const TGridPageDescriptor &Descriptor() const { return m_Descriptor; }
    TGridView *Grid() const override { return m_Grid; }

    bool Offers(TRecordCommand _Command) const override;
    bool CanRun(TRecordCommand _Command) const override;
    void Run(TRecordCommand _Command) override;
    void Shown() override;
    void Localize() override;

protected:
    QWidget *CreateContent(QWidget *_Parent) override;

private:
    void ModifyInPlace();
    void Delete();

    TGridPageDescriptor m_Descriptor;
    TGridView *m_Grid = nullptr;
};
