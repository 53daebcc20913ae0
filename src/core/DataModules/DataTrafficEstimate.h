#pragma once

#include <QString>

#include <array>

class TMemData;

// The estimate of a module's monthly mobile data traffic: the life signals of its four IP
// channels, the monitoring signals, e-mails and push messages the user expects in a month,
// and the cloud relay's own share. Figures in MB (1,048,576 bytes) for a month of 31 days. It
// reads the configuration and changes nothing.
namespace DataTraffic {

inline constexpr int ChannelCount = 4;
inline constexpr int MaxCount = 9999;

struct TChannel
{
    // The channel has an address (only such a channel is shown and counted).
    bool Shown = false;
    QString Protocol;
    // The life-signal period in milliseconds.
    qint64 PeriodMs = 0;
};

struct TInput
{
    std::array<TChannel, ChannelCount> Channels;
    // The module reaches the cloud relay (online mode "NET").
    bool CloudRelay = false;
    int Signals = 0;
    int Emails = 0;
    int Pushes = 0;
};

struct TEstimate
{
    std::array<double, ChannelCount> Channels {};
    double Signals = 0;
    double Emails = 0;
    double Pushes = 0;
    double CloudRelay = 0;
    double Total = 0;
};

// Bytes of one life signal of a channel protocol; 0 for a protocol that sends none counted.
int LifeSignalBytes(const QString &_Protocol);
// A channel's life signals in a month, in bytes (0 without a period).
qint64 MonthlyLifeSignalBytes(const TChannel &_Channel);
TEstimate Estimate(const TInput &_Input);
// The channels and the online mode of a property record (IPCn:CFG.IP, .PROTO, .LFQ and
// SYS:CONF.SMODE); the counts stay 0.
TInput InputOf(const TMemData &_Properties);

} // namespace DataTraffic
