// TConnectionManager: replacing the connector when the connection mode changes. It happens on
// the manager thread, the only thread that opens and closes connectors, and only once nothing
// else uses the old one: the data slot's job is cancelled and over, the slots see no connector
// and their channels no longer receive from it. A slot notices the new connector by its new
// identifier and builds a fresh channel on it.
#include "ConnectionManager.h"

#include "Common/LogType.h"
#include "Connection/Connector.h"

#include <exception>

void TConnectionManager::PublishConnector(std::shared_ptr<TConnector> _Connector)
{
    std::lock_guard lock(m_ConnectorLock);
    m_Connector = std::move(_Connector);
}

void TConnectionManager::ReleaseConnector(std::shared_ptr<TConnector> _Connector)
{
    const QString sender = QStringLiteral("SetConnectionMode (ConnectionManager)");
    CancelDataSlotJob(sender);
    PublishConnector(nullptr);
    // After DetachChannel no delivery into the channel runs or starts.
    for (TSlot *slot :
        { static_cast<TSlot *>(m_InformationSlot.get()), static_cast<TSlot *>(m_DataSlot.get()) }) {
        if (slot == nullptr)
            continue;
        if (const std::shared_ptr<TChannel> channel = slot->Channel())
            _Connector->DetachChannel(channel.get());
    }
    if (_Connector->IsConnected())
        _Connector->Close();
    Log(ltDebug, sender, QStringLiteral("Destroy connector.."));
    // Its thread ends here; a slot that still holds the object until its next round only
    // finds it closed.
    _Connector->DoBeforeDestroy();
}

void TConnectionManager::ApplyConnectionMode(TConnectionMode _Mode)
{
    const QString sender = QStringLiteral("SetConnectionMode (ConnectionManager)");
    const std::shared_ptr<TConnector> old = Connector();
    if (old && _Mode == m_AppliedMode)
        return;
    if (old) {
        // The connection belongs to the old connector: it ends properly before the switch,
        // and the user connects again in the new mode.
        if (m_Connect || m_Connected || old->IsConnected()) {
            Disconnect();
            DoBeforeDisconnect();
            m_DataSlot->SetWaitingRequest(false);
        }
        ReleaseConnector(old);
    }

    m_AppliedMode = _Mode;
    if (_Mode != cmNone) {
        Log(ltDebug, sender, QStringLiteral("Create connector.."));
        try {
            if (std::shared_ptr<TConnector> connector = m_Transports->CreateConnector(_Mode))
                PublishConnector(std::move(connector));
        } catch (const std::exception &e) {
            Log(ltError, sender, QString::fromUtf8(e.what()));
        }
        if (!Connector())
            Log(ltError, sender, QStringLiteral("No connector for the connection mode ") + ModeName(_Mode));
    }
    Log(ltInfo, sender, QStringLiteral("New connection mode is ") + ModeName(_Mode));
    LogKonfexEvent(Text(QStringLiteral("ReConnectionMode")) + QStringLiteral(": ") + Text(ModeName(_Mode)));
}
