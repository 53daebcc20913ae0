/*
 * Adapts TUDPClient to TConnector. Open and Close start and end the client's link only when the
 * connector's active state changes, Write sends each text as data, and ReadDataFromUnderLayer
 * moves received texts onto the data channel. m_CriticalSection keeps Open, Write and the client's
 * Close from overlapping.
 */
#include "UDPConnector.h"

#include "Common/LogType.h"

#include <exception>

TUDPConnector::TUDPConnector(TUDPClientOptions _Options)
    : m_UDPClient(std::make_unique<TUDPClient>(_Options))
{ }

TUDPConnector::~TUDPConnector()
{
    // The connector thread calls the overrides below: it stops before the client goes.
    TUDPConnector::DoBeforeDestroy();
}

void TUDPConnector::DoBeforeDestroy()
{
    // The base goes first, so the connector thread has stopped calling in before the client's
    // worker is joined.
    TConnector::DoBeforeDestroy();
    m_UDPClient->DoBeforeDestroy();
}

void TUDPConnector::Open(const TConnectorConfig &_ConnectorConfig)
{
    std::lock_guard lock(m_CriticalSection);
    // A repeated Open of an active connector leaves the running link alone.
    if (!Active())
        m_UDPClient->Open(_ConnectorConfig);
    TConnector::Open(_ConnectorConfig);
}

void TUDPConnector::Close()
{
    // Read before the base Close clears it, so only the Close that ends an active connector closes
    // the client.
    const bool wasActive = Active();
    TConnector::Close();
    if (!wasActive)
        return;
    Log(ltDebug, QStringLiteral("Close (UDP.Connector)"), QStringLiteral("Connection closing.."));
    // A write under way finishes first.
    std::lock_guard lock(m_CriticalSection);
    m_UDPClient->Close();
    Log(ltDebug, QStringLiteral("Close (UDP.Connector)"), QStringLiteral("Connection closed"));
}

void TUDPConnector::Write(quint16 _Index, const QByteArray &_Data)
{
    Q_UNUSED(_Index);
    std::lock_guard lock(m_CriticalSection);
    if (!GetIsConnected()) {
        Log(ltError, QStringLiteral("Write (UDP.Connector)"), QStringLiteral("Not connected"));
        return;
    }
    // Sent as data, so an unanswered text counts toward the client's failure window.
    m_UDPClient->Write(QString::fromUtf8(_Data), true);
}

bool TUDPConnector::GetIsConnected()
{
    return Active() && m_UDPClient->Authenticated();
}

bool TUDPConnector::GetConnectionFailed()
{
    return TConnector::GetConnectionFailed() || (Active() && m_UDPClient->GetConnectionFailed());
}

void TUDPConnector::ReadDataFromUnderLayer()
{
    try {
        QString text;
        int wait = ReadWaitMs;
        while (m_UDPClient->Read(text, wait)) {
            DispatcheOnReceiveEvent(DataChannel, text.toUtf8());
            // Only the first Read waits; later ones take queued texts without pausing the thread
            // again.
            wait = 0;
        }
    } catch (const std::exception &e) {
        Log(ltError, QStringLiteral("ReadDataFromUnderLayer (UDP.Connector)"), QString::fromUtf8(e.what()));
    }
}
