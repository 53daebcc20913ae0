/*
 * Turns a module's configuration into a monthly data-traffic estimate in MB. InputOf reads the
 * four IP channels and the online mode from a property record. Estimate then adds the life signals
 * of each channel, the user's expected counts of signals, e-mails and pushes, and the cloud
 * relay's fixed share.
 */
#include "DataTrafficEstimate.h"

#include "MemData.h"
#include "MemField.h"

#include <algorithm>
#include <cmath>

namespace DataTraffic {

namespace {

constexpr double BytesPerMB = 1048576.0;
constexpr int SecondsPerDay = 86400;
constexpr int DaysPerMonth = 31;
constexpr int SignalBytes = 567;
constexpr int CloudRelaySignalBytes = 747;
constexpr int EmailBytes = 1051;
constexpr int PushBytes = 1051;
// The cloud relay's own keep-alive traffic in a month.
constexpr double CloudRelayMB = 11.777372;

// A missing field reads as empty text, which makes the channel unshown, the protocol unknown and
// the period 0.
QString Field(const TMemData &_Properties, const QString &_Key)
{
    const TMemField *field = _Properties.FindField(_Key);
    return field ? field->AsString() : QString();
}

} // namespace

int LifeSignalBytes(const QString &_Protocol)
{
    // Protocol names are compared exactly, case included.
    if (_Protocol == QLatin1String("ZAX"))
        return 218;
    if (_Protocol == QLatin1String("SIA IP"))
        return 513;
    if (_Protocol == QLatin1String("NIVOMON"))
        return 574;
    return 0;
}

qint64 MonthlyLifeSignalBytes(const TChannel &_Channel)
{
    const int bytes = LifeSignalBytes(_Channel.Protocol);
    if (!_Channel.Shown || bytes == 0 || _Channel.PeriodMs <= 0)
        return 0;
    // Computed in floating point, then cut toward zero.
    return qint64(
        std::trunc(double(SecondsPerDay) / double(_Channel.PeriodMs) * 1000.0 * DaysPerMonth * bytes));
}

TEstimate Estimate(const TInput &_Input)
{
    TEstimate estimate;
    for (int n = 0; n < ChannelCount; ++n)
        estimate.Channels[n] = double(MonthlyLifeSignalBytes(_Input.Channels[n])) / BytesPerMB;
    // A count below 0 counts as 0, and one above 9999 as 9999. With the cloud relay a signal costs
    // 747 bytes instead of 567, so 100 signals without it are 56700 bytes, about 0.054 MB.
    const auto count = [](int _Count) { return std::clamp(_Count, 0, MaxCount); };
    estimate.Signals = double(_Input.CloudRelay ? CloudRelaySignalBytes : SignalBytes) * count(_Input.Signals)
        / BytesPerMB;
    estimate.Emails = double(EmailBytes) * count(_Input.Emails) / BytesPerMB;
    estimate.Pushes = double(PushBytes) * count(_Input.Pushes) / BytesPerMB;
    estimate.CloudRelay = _Input.CloudRelay ? CloudRelayMB : 0.0;
    estimate.Total = estimate.Signals + estimate.Emails + estimate.Pushes + estimate.CloudRelay;
    for (const double channel : estimate.Channels)
        estimate.Total += channel;
    return estimate;
}

TInput InputOf(const TMemData &_Properties)
{
    TInput input;
    for (int n = 0; n < ChannelCount; ++n) {
        const QString prefix = QStringLiteral("IPC%1:CFG.").arg(n + 1);
        TChannel &channel = input.Channels[n];
        channel.Shown = !Field(_Properties, prefix + QStringLiteral("IP")).isEmpty();
        channel.Protocol = Field(_Properties, prefix + QStringLiteral("PROTO"));
        // A period that is not a number reads as 0, so that channel adds nothing.
        channel.PeriodMs = Field(_Properties, prefix + QStringLiteral("LFQ")).toLongLong();
    }
    input.CloudRelay = Field(_Properties, QStringLiteral("SYS:CONF.SMODE")) == QLatin1String("NET");
    return input;
}

} // namespace DataTraffic
