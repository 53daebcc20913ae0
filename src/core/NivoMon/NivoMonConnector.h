#pragma once

// The monitoring receiver transport's connector: one TNivoMonClient carries the module's text
// with no link frames, so everything the module says is delivered to the data channel (6) and
// nothing reaches the information channel. Connected means the receiver reported the module
// present; a failure is an offline or busy module or a window of the client passed; a refusal
// by the receiver is reported as blocked.
#include "Connection/Connector.h"
#include "NivoMon/NivoMonClient.h"

#include <memory>

class TNivoMonConnector final : public TConnector
{
public:
    static constexpr quint16 DataChannel = 6;

    explicit TNivoMonConnector(TNivoMonClientOptions _Options = {});
    ~TNivoMonConnector() override;

    void Open(const TConnectorConfig &_ConnectorConfig) override;
    void Close() override;
    void Write(quint16 _Index, const QByteArray &_Data) override;
    bool GetIsConnected() override;
    bool GetConnectionFailed() override;
    bool GetBlocked() override { return m_NivoMonClient->Blocked(); }
    void ReadDataFromUnderLayer() override;
    void DoBeforeDestroy() override;
    // The client's state without its "cs"; "Disconnceted" as the client spells it.
    QString GetConnectionStatus() const;

    TNivoMonClient &Client() const { return *m_NivoMonClient; }

private:
    // How long one read round waits for bytes (it paces the connector thread).
    static constexpr int ReadWaitMs = 5;

    const std::unique_ptr<TNivoMonClient> m_NivoMonClient;
    std::atomic<bool> m_NivoMonClientIsAuthenticated { false };
};
