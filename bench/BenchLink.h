#pragma once

// What the engine benchmarks share: the connection manager as the engine sees it (one USB
// connector that is up), and the number of 65-byte reports a text takes on the data channel.
#include "Connection/Channel.h"
#include "Connection/ConnectionContext.h"
#include "Connection/Frame.h"
#include "SimReport.h"

#include <QByteArray>

#include <memory>

class TBenchContext final : public TConnectionContext
{
public:
    explicit TBenchContext(std::shared_ptr<TConnector> _Connector)
        : m_Connector(std::move(_Connector))
    { }
    std::shared_ptr<TConnector> Connector() const override { return m_Connector; }
    TConnectionMode ConnectionMode() const override { return cmUSB; }
    bool IsDisconnecting() const override { return false; }

private:
    std::shared_ptr<TConnector> m_Connector;
};

inline int LinkReports(const QByteArray &_Bytes)
{
    TFrameSequence sequence;
    return int(SimReport::Pack(BuildFrames(DataChannelIndex, _Bytes, sequence)).size());
}
