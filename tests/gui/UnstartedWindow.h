#pragma once

// The main window over a session that is never started: no connection manager runs, so the
// window stays as the test sets it. Created, shown and exposed as the program does it.
#include "DataModules/MainDM.h"
#include "Forms/Base.h"
#include "Forms/Main.h"
#include "Session/ModuleSession.h"

#include <QTest>

#include <memory>

namespace KonfexTest {

inline std::unique_ptr<TfrmMain> OpenUnstartedWindow(TModuleSession &_Session)
{
    TfrmBase::SetDefaultPaths(TFormPaths::FromSettings(_Session.Main()));
    TMainContext context = TMainContext::Of(_Session);
    context.Connection = nullptr;
    auto window = std::make_unique<TfrmMain>(context);
    window->FormCreate();
    window->DoAfterCreated();
    _Session.Main().DoAfterCreated();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

} // namespace KonfexTest
