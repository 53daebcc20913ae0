#pragma once

#include "Forms/BaseDlg.h"

class QWidget;
class TEventModels;
class TdmEventTable;
class TdmMain;

// The record commands of the template and event pages: the data module's append, clone or
// modify operation, then the record's dialog (created on first use and kept) shown modally
// with that edit state. Each returns true when a record was put into its dialog.
namespace RecordDialogs {

// Append and clone refuse with "ShemaMaxCount" once ten templates exist.
bool EditShema(TEventModels &_Models, QWidget *_Window, TEditState _EditState);
// The dialog's validation entries are built before the operation adds the new record.
bool EditEvent(
    TdmEventTable &_Table, TEventModels &_Models, TdmMain &_Main, QWidget *_Window, TEditState _EditState);

} // namespace RecordDialogs
