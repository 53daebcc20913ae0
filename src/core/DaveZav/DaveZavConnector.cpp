/*
 * Adapts one TTCPClient to the TConnector interface. Open starts the client and then the base
 * connector. Write sends a channel 6 or channel 4 message to the client's command or status side,
 * and ReadDataFromUnderLayer, run by the connector thread, drains both sides into receive events.
 * m_CriticalSection orders Open, Close and Write against each other. m_ConnectingToModule lets the
 * progress text appear once per open.
 */
#include "DaveZavConnector.h"

#include "Common/LogType.h"

#include <exception>

TTCPConnector::TTCPConnector(TTCPClientOptions _Options)
    : m_TCPClient(std::make_unique<TTCPClient>(_Options))
{ }

TTCPConnector::~TTCPConnector()
{
    // The connector thread calls the overrides below: it stops before the client goes.
    TTCPConnector::DoBeforeDestroy();
}

void TTCPConnector::DoBeforeDestroy()
{
    // The base is torn down before the client, so the client still exists while anything the base
    // stops may use it.
    TConnector::DoBeforeDestroy();
    m_TCPClient->DoBeforeDestroy();
}

void TTCPConnector::Open(const TConnectorConfig &_ConnectorConfig)
{
    Log(ltDebug, QStringLiteral("Open (TCPConnector)"), QStringLiteral("Open.."));
    std::lock_guard lock(m_CriticalSection);
    // Only an inactive connector restarts the client and clears the progress flag; an Open on an
    // active one reaches just the base Open.
    if (!Active()) {
        m_ConnectingToModule = false;
        m_TCPClient->Open(_ConnectorConfig.ServerAddress, quint16(_ConnectorConfig.ServerPort),
            _ConnectorConfig.SimIdentifier);
    }
    TConnector::Open(_ConnectorConfig);
}

void TTCPConnector::Close()
{
    // Active is read before the base Close clears it, so the client is closed and the close is
    // logged only when the connector was open.
    const bool wasActive = Active();
    TConnector::Close();
    if (!wasActive)
        return;
    Log(ltDebug, QStringLiteral("Close (TCPConnector)"), QStringLiteral("Close.."));
    // A write under way finishes first.
    std::lock_guard lock(m_CriticalSection);
    m_TCPClient->Close();
    m_ConnectingToModule = false;
    Log(ltDebug, QStringLiteral("Close (TCPConnector)"), QStringLiteral("Closed."));
}

void TTCPConnector::Write(quint16 _Index, const QByteArray &_Data)
{
    // Any other channel is ignored without an error and without closing.
    if (_Index != CommandChannel && _Index != StatusChannel)
        return;
    std::lock_guard lock(m_CriticalSection);
    // Nothing is written unless the connector is active and authenticated; a refusal or a failed
    // write closes the whole connector.
    const bool sent = GetIsConnected()
        && (_Index == CommandChannel ? m_TCPClient->WriteToCM(_Data) : m_TCPClient->WriteToST(_Data));
    if (!sent) {
        Log(ltError, QStringLiteral("Write (TCPConnector)"),
            QStringLiteral("Failed. Index = %1").arg(_Index));
        Close();
    }
}

bool TTCPConnector::GetIsConnected()
{
    const bool connected = Active() && m_TCPClient->IsAuthenticated();
    // exchange returns the old value, so only the first connected check after an Open or Close
    // sets the progress text.
    if (connected && !m_ConnectingToModule.exchange(true))
        SetCustomProgressbarTextConst(QStringLiteral("ConnectingToModule"));
    return connected;
}

bool TTCPConnector::GetConnectionFailed()
{
    // The client's failure counts only while the connector is active.
    return TConnector::GetConnectionFailed() || (Active() && m_TCPClient->GetConnectionFailed());
}

void TTCPConnector::ReadDataFromUnderLayer()
{
    try {
        QByteArray text;
        // Only the first command read waits ReadWaitMs; once a message arrives, later reads in the
        // same round do not wait, so queued messages drain without extra pauses.
        int wait = ReadWaitMs;
        while (m_TCPClient->ReadFromCM(text, wait)) {
            DispatcheOnReceiveEvent(CommandChannel, text);
            wait = 0;
        }
        while (m_TCPClient->ReadFromST(text))
            DispatcheOnReceiveEvent(StatusChannel, text);
    } catch (const std::exception &e) {
        Log(ltError, QStringLiteral("ReadDataFromUnderLayer (TCPConnector)"), QString::fromUtf8(e.what()));
    }
}
