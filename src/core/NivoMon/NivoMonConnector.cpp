/*
 * Adapts one TNivoMonClient to TConnector. Open and Close forward to the client around the base
 * class, and writes go out whatever the channel. Connected means the client reached
 * csConnectedToModule, and the connector thread drains received bytes into DataChannel.
 * m_CriticalSection serialises Open, Close and Write.
 */
#include "NivoMonConnector.h"

#include "Common/LogType.h"

#include <exception>

TNivoMonConnector::TNivoMonConnector(TNivoMonClientOptions _Options)
    : m_NivoMonClient(std::make_unique<TNivoMonClient>(_Options))
{ }

TNivoMonConnector::~TNivoMonConnector()
{
    // The connector thread calls the overrides below: it stops before the client goes.
    TNivoMonConnector::DoBeforeDestroy();
}

void TNivoMonConnector::DoBeforeDestroy()
{
    TConnector::DoBeforeDestroy();
    m_NivoMonClient->DoBeforeDestroy();
}

void TNivoMonConnector::Open(const TConnectorConfig &_ConnectorConfig)
{
    std::lock_guard lock(m_CriticalSection);
    // A repeated Open while already active leaves the client's link as it is, but the base Open
    // still runs.
    if (!Active())
        m_NivoMonClient->Open(_ConnectorConfig);
    TConnector::Open(_ConnectorConfig);
}

void TNivoMonConnector::Close()
{
    // Read before the base Close changes it. A connector that was not active skips closing the
    // client and clearing the progress flag.
    const bool wasActive = Active();
    TConnector::Close();
    if (!wasActive)
        return;
    Log(ltDebug, QStringLiteral("Close (NivoMon.Connector)"), QStringLiteral("Connection closing.."));
    // A write under way finishes first.
    std::lock_guard lock(m_CriticalSection);
    m_NivoMonClient->Close();
    m_NivoMonClientIsAuthenticated = false;
    Log(ltDebug, QStringLiteral("Close (NivoMon.Connector)"), QStringLiteral("Connection closed"));
}

void TNivoMonConnector::Write(quint16 _Index, const QByteArray &_Data)
{
    // The receiver carries the module's text only: the channel is not transmitted.
    Q_UNUSED(_Index);
    std::lock_guard lock(m_CriticalSection);
    // 1 is success, -1 means no module link, and 0 means the client refused the text. Only the
    // last two are logged.
    int code = 1;
    if (!GetIsConnected())
        code = -1;
    else if (!m_NivoMonClient->Write(_Data))
        code = 0;
    if (code != 1)
        Log(ltError, QStringLiteral("Write (NivoMon.Connector)"), QStringLiteral("ErrorCode=%1").arg(code));
}

bool TNivoMonConnector::GetIsConnected()
{
    if (!Active())
        return false;
    const TNivoMonClient::TConnectionStatus status = m_NivoMonClient->ConnectionStatus();
    // exchange(true) sets the progress text once per open. Close clears the flag so the next open
    // sets it again.
    if ((status == TNivoMonClient::csConnectingToModule || status == TNivoMonClient::csWaitingForModule)
        && !m_NivoMonClientIsAuthenticated.exchange(true))
        SetCustomProgressbarTextConst(QStringLiteral("ConnectingToModule"));
    return status == TNivoMonClient::csConnectedToModule;
}

bool TNivoMonConnector::GetConnectionFailed()
{
    return TConnector::GetConnectionFailed() || (Active() && m_NivoMonClient->GetConnectionFailed());
}

QString TNivoMonConnector::GetConnectionStatus() const
{
    return TNivoMonClient::StatusName(m_NivoMonClient->ConnectionStatus()).mid(2);
}

void TNivoMonConnector::ReadDataFromUnderLayer()
{
    try {
        QByteArray bytes;
        // Only the first Read waits ReadWaitMs. Later ones wait 0, so a burst is drained at once
        // and the loop ends as soon as nothing is waiting.
        int wait = ReadWaitMs;
        while (m_NivoMonClient->Read(bytes, wait)) {
            wait = 0;
            DispatcheOnReceiveEvent(DataChannel, bytes);
        }
    } catch (const std::exception &e) {
        Log(ltError, QStringLiteral("ReadDataFromUnderLayer (NivoMon.Connector)"),
            QString::fromUtf8(e.what()));
    }
}
