#pragma once

// What a full read over USB of a fresh default demo module gives: the reference every remote
// mode's read must equal.
#include "Cli/CliSession.h"
#include "Config/ConfigSnapshot.h"
#include "SimDefaultModule.h"
#include "SimDemo.h"

#include <gtest/gtest.h>

#include <memory>

namespace KonfexTest {

inline TConfigSnapshot UsbReference()
{
    std::unique_ptr<TSimDemo> demo;
    TCliSession::TOptions options;
    options.PlugIn = [&demo](TTransportRegistry &_Transports) { demo = TSimDemo::Install(_Transports); };
    TCliSession session(options);
    QString message;
    EXPECT_EQ(session.Connect(QString::fromLatin1(TSimDefaultModule::AdminPassword), message),
        TCliSession::crConnected);
    EXPECT_TRUE(session.Read(message)) << message.toStdString();
    return session.Snapshot();
}

} // namespace KonfexTest
