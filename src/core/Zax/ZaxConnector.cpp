/*
 * Ties the connector base class to one TZaxClient that carries the link frames. Open and Write run
 * under m_CriticalSection, and Close takes it only after the base class has closed, so the client
 * is never closed in the middle of a write. A failed write logs an error and closes the whole
 * connection. The connector thread calls ReadDataFromUnderLayer, which drains the client and feeds
 * every byte to CheckIncomingData; each complete frame is dispatched by index. GetIsConnected
 * needs the session to be authenticated and the client to be connected, and it sets the progress
 * text once per session.
 */
#include "ZaxConnector.h"

#include "Common/LogType.h"

#include <exception>

TZaxConnector::TZaxConnector(TZaxClientOptions _Options)
    : m_ZaxClient(std::make_unique<TZaxClient>(_Options))
{ }

TZaxConnector::~TZaxConnector()
{
    // The connector thread calls the overrides below: it stops before the client goes.
    TZaxConnector::DoBeforeDestroy();
}

void TZaxConnector::DoBeforeDestroy()
{
    // The base class goes first, which stops its thread, and only then is the client told. The
    // overrides below therefore never run against a client that is being torn down.
    TConnector::DoBeforeDestroy();
    m_ZaxClient->DoBeforeDestroy();
}

void TZaxConnector::Open(const TConnectorConfig &_ConnectorConfig)
{
    std::lock_guard lock(m_CriticalSection);
    // Only a connector that is not yet active opens the client; a second Open passes straight on
    // to the base class.
    if (!Active()) {
        // The frame sequence restarts before the client opens, so the first frame of a new session
        // is not numbered on from the old one.
        ResetFrameSequence();
        m_ZaxClient->Open(_ConnectorConfig);
    }
    TConnector::Open(_ConnectorConfig);
}

void TZaxConnector::Close()
{
    // Read before the base Close, which changes what Active() reports.
    const bool wasActive = Active();
    TConnector::Close();
    if (!wasActive)
        return;
    Log(ltDebug, QStringLiteral("Close (ZAX.Connector)"), QStringLiteral("Connection closing.."));
    // A write under way finishes first.
    std::lock_guard lock(m_CriticalSection);
    m_ZaxClient->Close();
    // Cleared so that the next authenticated session sets the progress text again.
    m_ZaxClientIsAuthenticated = false;
    Log(ltDebug, QStringLiteral("Close (ZAX.Connector)"), QStringLiteral("Connection closed"));
}

void TZaxConnector::Write(quint16 _Index, const QByteArray &_Data)
{
    std::lock_guard lock(m_CriticalSection);
    // The client write is tried only while connected. A closed link and a refused write are logged
    // and handled the same way, by closing.
    if (!GetIsConnected() || !m_ZaxClient->Write(_Index, _Data)) {
        Log(ltError, QStringLiteral("Write (ZaxConnector)"), QStringLiteral("ErrorCode=0"));
        Close();
    }
}

bool TZaxConnector::GetIsConnected()
{
    const bool authenticated = Active() && m_ZaxClient->Authenticated();
    // exchange(true) returns the previous flag, so the text is set on the first authenticated poll
    // only, not on every poll.
    if (authenticated && !m_ZaxClientIsAuthenticated.exchange(true))
        SetCustomProgressbarTextConst(QStringLiteral("ConnectingToModule"));
    return authenticated && m_ZaxClient->GetIsConnected();
}

bool TZaxConnector::GetConnectionFailed()
{
    // A failure reported by the base class counts on its own; the client's failure counts only
    // while the connector is active.
    return TConnector::GetConnectionFailed() || (Active() && m_ZaxClient->GetConnectionFailed());
}

void TZaxConnector::ReadDataFromUnderLayer()
{
    QByteArray bytes;
    int wait = ReadWaitMs;
    while (m_ZaxClient->Read(bytes, wait)) {
        // The first read waits ReadWaitMs; later reads do not wait, so the loop drains what has
        // arrived and ends as soon as Read returns false.
        wait = 0;
        for (const char byte : std::as_const(bytes)) {
            quint16 index = 0;
            QByteArray data;
            // Bytes that do not complete a frame return false and are only collected; index and
            // data are filled only when a whole frame is done.
            if (!CheckIncomingData(quint8(byte), index, data))
                continue;
            // An exception from a receiver is logged, and the rest of the buffer's bytes are still
            // scanned.
            try {
                DispatcheOnReceiveEvent(index, data);
            } catch (const std::exception &e) {
                Log(ltError, QStringLiteral("ReadDataFromUnderLayer (ZAX.Connector)"),
                    QString::fromUtf8(e.what()));
            }
        }
    }
}
