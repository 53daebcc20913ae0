// The demo module lives by itself when asked: its status values move, and every third step
// it lists an event that its first channel delivers on the next step.
#include "Connection/TransportRegistry.h"
#include "SimDemo.h"
#include "SimModule.h"
#include "SimStatus.h"
#include "SimTables.h"
#include "SimUsbDevice.h"

#include <gtest/gtest.h>

TEST(SimDemo, TheDemoModuleChangesItsStatusAndListsEventsByItself)
{
    TTransportRegistry transports;
    // Install attaches the demo to the registry and returns its owner, which lives until the end
    // of the test.
    const std::unique_ptr<TSimDemo> demo = TSimDemo::Install(transports);
    const std::shared_ptr<TSimStatus> status = TSimStatus::Of(demo->Device().Module());
    ASSERT_TRUE(status);
    const QString name = QString::fromUtf8("Bemenet aktív (demó)");
    // Re-reads the EVENTS table on each call, since the steps add to it. It keeps only records
    // carrying the demo's event name.
    const auto listed = [&] {
        QList<TSimRecord> found;
        for (const TSimRecord &record : demo->Tables().Records(QStringLiteral("EVENTS"))) {
            if (record.Field(QStringLiteral("name")) == name)
                found << record;
        }
        return found;
    };
    // Read before any step, so the check after four steps shows GTRA rising by one per step.
    const int counter = status->Value(QStringLiteral("GTRA")).toInt();

    demo->ActivityStep();
    demo->ActivityStep();
    // The first two steps list nothing. The third lists the event with m1 "?", and the fourth
    // changes it to "*" without adding a second record.
    EXPECT_TRUE(listed().isEmpty());
    demo->ActivityStep();
    ASSERT_EQ(listed().size(), 1);
    EXPECT_EQ(listed().constFirst().Field(QStringLiteral("m1")), QStringLiteral("?"));
    demo->ActivityStep();
    ASSERT_EQ(listed().size(), 1);
    EXPECT_EQ(listed().constFirst().Field(QStringLiteral("m1")), QStringLiteral("*"));

    EXPECT_EQ(status->Value(QStringLiteral("GTRA")).toInt(), counter + 4);
    const int supply = status->Value(QStringLiteral("PWR")).toInt();
    // PWR must land in a band around 12.25 V in millivolts after the steps, whatever its drift.
    EXPECT_TRUE(supply >= 12150 && supply < 12350) << supply;
}
