#pragma once

// Connecting a registered module from the registry page as the user does: the module gets the
// demo module's password, is selected in the page's grid and "direct connect" is pressed.
#include "Common/AES.h"
#include "DataModules/ModuleManagerDM.h"
#include "Forms/Main.h"
#include "Forms/MessageDlg.h"
#include "GridView.h"
#include "Pages/Page.h"
#include "SimDefaultModule.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>

namespace KonfexTest {

// For the registry's current module, with the registry page open; what the window reports on
// the way is acknowledged. The caller waits for the connection.
inline void DirectConnectCurrentModule(TfrmMain &_Window, TdmModuleManager &_Registry)
{
    _Registry.ModifyModule();
    _Registry.cdsModule()
        .FieldByName(QStringLiteral("PASSWORD"))
        .SetAsString(
            TEncryptionAES::EncryptPassword(QString::fromLatin1(TSimDefaultModule::SuperAdminPassword)));
    _Registry.PostModule();
    _Window.ActivePage()->Grid()->SelectCurrentRecord();
    QAction *connect = _Window.findChild<QAction *>(QStringLiteral("actDirectConnect"));
    ASSERT_NE(connect, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connect->isEnabled(); }, 5000));
    for (int i = 0; i < 3; ++i)
        TfrmMessageDlg::SetNextAnswer(mrCancel);
    connect->trigger();
}

} // namespace KonfexTest
