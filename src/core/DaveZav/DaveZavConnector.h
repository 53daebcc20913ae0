#pragma once

// The cloud relay transport's connector: one TTCPClient carries the module's command channel
// as channel 6 and its status channel as channel 4 (received and handed on, though no slot
// reads it); other channels are not carried. No link frames: each message is one text.
// Connected means the login succeeded and both channels are open; a failure is the client's.
#include "Connection/Connector.h"
#include "DaveZav/DaveZavClient.h"

#include <memory>

class TTCPConnector final : public TConnector
{
public:
    static constexpr quint16 CommandChannel = 6;
    static constexpr quint16 StatusChannel = 4;

    explicit TTCPConnector(TTCPClientOptions _Options = {});
    ~TTCPConnector() override;

    void Open(const TConnectorConfig &_ConnectorConfig) override;
    void Close() override;
    void Write(quint16 _Index, const QByteArray &_Data) override;
    bool GetIsConnected() override;
    bool GetConnectionFailed() override;
    void ReadDataFromUnderLayer() override;
    void DoBeforeDestroy() override;

    TTCPClient &Client() const { return *m_TCPClient; }

private:
    // How long one read round waits for a message (it paces the connector thread).
    static constexpr int ReadWaitMs = 5;

    const std::unique_ptr<TTCPClient> m_TCPClient;
    std::atomic<bool> m_ConnectingToModule { false };
};
