// The monthly data traffic estimate: the life signals of each channel by its protocol and
// period, the monitoring signals (dearer through the cloud relay), e-mails and pushes, the
// relay's own share, and what a channel without an address or without a period adds.
#include "DataModules/DataTrafficEstimate.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace DataTraffic;

namespace {

// The figure as the dialog shows it: two decimals.
double Shown(double _MB)
{
    return std::round(_MB * 100.0) / 100.0;
}

TChannel Channel(const char *_Protocol, qint64 _PeriodMs, bool _Shown = true)
{
    return { _Shown, QString::fromLatin1(_Protocol), _PeriodMs };
}

} // namespace

TEST(DataTrafficEstimate, LifeSignalsOfAChannelFollowItsProtocolAndPeriod)
{
    struct TCase
    {
        const char *Name;
        TChannel Channel;
        qint64 Bytes;
        double MB;
    };
    const TCase cases[] = {
        { "zax every minute", Channel("ZAX", 60000), 9731520, 9.28 },
        { "sia every half minute", Channel("SIA IP", 30000), 45800640, 43.68 },
        { "nivomon every minute", Channel("NIVOMON", 60000), 25623360, 24.44 },
        // 86400 / 7000 signals a day is no whole number: the month's bytes are cut, not rounded.
        { "period with a remainder", Channel("ZAX", 7000), 83413028, 79.55 },
        { "other protocol", Channel("NONE", 60000), 0, 0.0 },
        { "protocol in lower case", Channel("zax", 60000), 0, 0.0 },
        { "no period", Channel("ZAX", 0), 0, 0.0 },
        { "negative period", Channel("ZAX", -60000), 0, 0.0 },
        { "no address", Channel("ZAX", 60000, false), 0, 0.0 },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MonthlyLifeSignalBytes(c.Channel), c.Bytes);
        TInput input;
        input.Channels[2] = c.Channel;
        const TEstimate estimate = Estimate(input);
        EXPECT_DOUBLE_EQ(Shown(estimate.Channels[2]), c.MB);
        EXPECT_DOUBLE_EQ(estimate.Total, estimate.Channels[2]);
    }
}

TEST(DataTrafficEstimate, CountsAndTheCloudRelayAddUp)
{
    struct TCase
    {
        const char *Name;
        bool CloudRelay;
        int Signals, Emails, Pushes;
        double SignalsMB, EmailsMB, PushesMB, TotalMB;
    };
    const TCase cases[] = {
        { "signals through the relay", true, 100, 0, 0, 0.07, 0.0, 0.0, 11.85 },
        { "signals without the relay", false, 100, 0, 0, 0.05, 0.0, 0.0, 0.05 },
        { "most e-mails", false, 0, 9999, 0, 0.0, 10.02, 0.0, 10.02 },
        { "pushes cost as e-mails", false, 0, 0, 9999, 0.0, 0.0, 10.02, 10.02 },
        { "relay alone", true, 0, 0, 0, 0.0, 0.0, 0.0, 11.78 },
        { "nothing", false, 0, 0, 0, 0.0, 0.0, 0.0, 0.0 },
        // A count out of the editor's range counts at its nearest limit.
        { "counts out of range", false, -5, 20000, 0, 0.0, 10.02, 0.0, 10.02 },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TInput input;
        input.CloudRelay = c.CloudRelay;
        input.Signals = c.Signals;
        input.Emails = c.Emails;
        input.Pushes = c.Pushes;
        const TEstimate estimate = Estimate(input);
        EXPECT_DOUBLE_EQ(Shown(estimate.Signals), c.SignalsMB);
        EXPECT_DOUBLE_EQ(Shown(estimate.Emails), c.EmailsMB);
        EXPECT_DOUBLE_EQ(Shown(estimate.Pushes), c.PushesMB);
        EXPECT_DOUBLE_EQ(Shown(estimate.CloudRelay), c.CloudRelay ? 11.78 : 0.0);
        EXPECT_DOUBLE_EQ(Shown(estimate.Total), c.TotalMB);
    }
}

TEST(DataTrafficEstimate, TheTotalSumsEveryChannelAndCount)
{
    TInput input;
    input.Channels = { Channel("ZAX", 60000), Channel("SIA IP", 30000), Channel("NIVOMON", 60000),
        Channel("ZAX", 60000, false) };
    input.CloudRelay = true;
    input.Signals = 100;
    input.Emails = 10;
    input.Pushes = 10;
    const TEstimate estimate = Estimate(input);
    const double bytes = 9731520.0 + 45800640.0 + 25623360.0 + 747.0 * 100 + 1051.0 * 20;
    EXPECT_NEAR(estimate.Total, bytes / 1048576.0 + 11.777372, 1e-9);
    EXPECT_DOUBLE_EQ(estimate.Channels[3], 0.0);
}
