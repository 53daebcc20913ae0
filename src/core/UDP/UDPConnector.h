#pragma once

// The direct IP transport's connector: one TUDPClient carries every text of the data channel
// (6) as a datagram; nothing reaches the information channel in this mode. Connected means
// the key exchange is complete; a failure is the client's silent-module window.
#include "Connection/Connector.h"
#include "UDP/UDPClient.h"

#include <memory>

class TUDPConnector final : public TConnector
{
public:
    static constexpr quint16 DataChannel = 6;

    explicit TUDPConnector(TUDPClientOptions _Options = {});
    ~TUDPConnector() override;

    void Open(const TConnectorConfig &_ConnectorConfig) override;
    void Close() override;
    void Write(quint16 _Index, const QByteArray &_Data) override;
    bool GetIsConnected() override;
    bool GetConnectionFailed() override;
    bool GetBlocked() override { return false; }
    void ReadDataFromUnderLayer() override;
    void DoBeforeDestroy() override;

    TUDPClient &Client() const { return *m_UDPClient; }

private:
    // How long one read round waits for a text (it paces the connector thread).
    static constexpr int ReadWaitMs = 5;

    const std::unique_ptr<TUDPClient> m_UDPClient;
};
