#pragma once

// The checks every network mode's session passes against the simulated module behind its
// peer: a read equal to the USB read, a write that lands, and a read that survives the faults
// of the peer's link.
#include "Cli/CliSession.h"
#include "Config/ConfigSnapshot.h"
#include "SimModule.h"
#include "UsbReference.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace KonfexTest {

// A read through _Session yields exactly the USB read of a default module, a property written
// through it lands in _Module as _Name, and the session leaves.
inline void ExpectReadEqualsUsbAndWriteLands(
    TCliSession &_Session, const TSimModule &_Module, const QString &_Name)
{
    const TConfigSnapshot reference = UsbReference();
    const QString property = QStringLiteral("SMSC4:CFG.NAME");
    QString message;
    ASSERT_TRUE(_Session.Read(message)) << message.toStdString();
    EXPECT_EQ(TConfigSnapshot::Diff(reference, _Session.Snapshot()), QStringList());
    ASSERT_TRUE(_Session.SetProperty(property, _Name, message)) << message.toStdString();
    ASSERT_TRUE(_Session.WriteProperties(message)) << message.toStdString();
    EXPECT_EQ(_Module.Property(property), _Name);
    ASSERT_TRUE(_Session.Manager().DisconnectAndWait(5000));
}

// Reads once undisturbed, then again while _Faults are switched on one after the other, once
// the module has answered 10, 30, 50… commands of the second read: the disturbed read yields
// exactly the undisturbed one.
inline void ExpectReadSurvives(
    TCliSession &_Session, TSimModule &_Module, const std::vector<std::function<void()>> &_Faults)
{
    QString message;
    ASSERT_TRUE(_Session.Read(message)) << message.toStdString();
    const TConfigSnapshot undisturbed = _Session.Snapshot();

    _Module.ClearCommandHistory();
    std::thread fault([&] {
        int commands = 10;
        for (const std::function<void()> &each : _Faults) {
            if (!WaitUntil([&] { return _Module.CommandHistory().size() >= commands; }, 20000))
                return;
            each();
            commands += 20;
        }
    });
    const bool read = _Session.Read(message);
    fault.join();
    ASSERT_TRUE(read) << message.toStdString();
    EXPECT_EQ(TConfigSnapshot::Diff(undisturbed, _Session.Snapshot()), QStringList());
}

} // namespace KonfexTest
