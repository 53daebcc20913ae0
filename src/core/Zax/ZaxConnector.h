#pragma once

// The central server transport's connector: one TZaxClient carries the link frames of every
// channel; what the module sends is fed through the frame scan, so the data channel (6) and
// the information channel (10) both receive. Connected means the session is authenticated and
// the module answered; a failure is the client's unanswered test report or data window; a
// refusal by the server is reported as blocked.
#include "Connection/Connector.h"
#include "Zax/ZaxClient.h"

#include <memory>

class TZaxConnector final : public TConnector
{
public:
    explicit TZaxConnector(TZaxClientOptions _Options = {});
    ~TZaxConnector() override;

    void Open(const TConnectorConfig &_ConnectorConfig) override;
    void Close() override;
    void Write(quint16 _Index, const QByteArray &_Data) override;
    bool GetIsConnected() override;
    bool GetConnectionFailed() override;
    bool GetBlocked() override { return m_ZaxClient->Blocked(); }
    void ReadDataFromUnderLayer() override;
    void DoBeforeDestroy() override;

    TZaxClient &Client() const { return *m_ZaxClient; }

private:
    // How long one read round waits for bytes (it paces the connector thread).
    static constexpr int ReadWaitMs = 5;

    const std::unique_ptr<TZaxClient> m_ZaxClient;
    std::atomic<bool> m_ZaxClientIsAuthenticated { false };
};
