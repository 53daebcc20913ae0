#pragma once

#include "GridPage.h"

// The grid pages of the module's record tables, one descriptor each: templates, inputs, input
// events, service events, SMS commands and voice captions. Every change goes through the data
// module's own operations, so records keep their change status and the tables' rules run.
namespace RecordPages {

TGridPageDescriptor Shemas(const TPageContext &_Context);
TGridPageDescriptor Inputs(const TPageContext &_Context);
TGridPageDescriptor InEvents(const TPageContext &_Context);
TGridPageDescriptor ServiceEvents(const TPageContext &_Context);
TGridPageDescriptor UevCfg(const TPageContext &_Context);
TGridPageDescriptor VoiceCaptions(const TPageContext &_Context);

} // namespace RecordPages
