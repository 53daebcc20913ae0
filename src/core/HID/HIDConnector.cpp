#include "HIDConnector.h"

#include "Common/FlashData.h"
#include "Common/LogType.h"
#include "Common/MaskSecrets.h"

#include <exception>

THIDConnector::THIDConnector(std::shared_ptr<THIDBackend> _Backend)
    : m_HIDControl(std::make_unique<THIDControl>(std::move(_Backend)))
{ }

THIDConnector::~THIDConnector()
{
    // The thread calls this object's overrides: it must end before anything here goes.
    DoBeforeDestroy();
    m_HIDControl->CloseHID();
}

THIDDeviceInfo THIDConnector::DeviceInfo()
{
    std::lock_guard lock(m_CriticalSection);
    return m_HIDdeviceInfo;
}

void THIDConnector::ReportFailure()
{
    if (!m_OutageReported.exchange(true))
        m_ConnectionFailed = true;
}

void THIDConnector::Open(const TConnectorConfig &_ConnectorConfig)
{
    std::lock_guard lock(m_CriticalSection);
    TConnector::Open(_ConnectorConfig);
    if (m_IsConnected || m_InOpening.exchange(true))
        return;
    struct TOpeningGuard
    {
        std::atomic<bool> &Flag;
        ~TOpeningGuard() { Flag = false; }
    } openingGuard { m_InOpening };

    const QString sender = QStringLiteral("Open (HID.Connector)");
    QList<THIDDeviceInfo> devices;
    bool scanned = false;
    const TSteadyClock::time_point now = TSteadyClock::now();
    if (now >= m_NextScanTime) {
        m_HIDControl->ScanForHIDdevices(devices, HIDVendorId, HIDProductId);
        m_NextScanTime = now + ScanInterval;
        scanned = true;
        Log(ltInfo, sender, QStringLiteral("Open device.."));
    }

    if (devices.isEmpty()) {
        m_IsConnected = false;
        ReportFailure();
        if (scanned)
            Log(ltInfo, sender, QStringLiteral("Device not found"));
    } else {
        m_HIDdeviceInfo = devices.first();
        m_HIDControl->CloseHID();
        m_IsConnected = m_HIDControl->OpendHID(m_HIDdeviceInfo);
        if (scanned)
            Log(ltInfo, sender, QStringLiteral("Device found"));
    }

    if (m_IsConnected) {
        m_LinkLost = false;
        m_OutageReported = false;
        m_ConnectionFailed = false;
        // The device may number its frames afresh for the new opening.
        ResetFrameSequence();
        Log(ltInfo, sender, QStringLiteral("Connection opened"));
    }
}

void THIDConnector::Close()
{
    std::lock_guard lock(m_CriticalSection);
    TConnector::Close();
    m_OutageReported = false;
    m_LinkLost = false;
    // The scan interval spares the bus while a device is missing; after a close the next open
    // (a reconnect) looks for the device at once.
    m_NextScanTime = {};
    if (!m_IsConnected) {
        // A device that went away may still be open.
        m_HIDControl->CloseHID();
        return;
    }

    const QString sender = QStringLiteral("Close (HID.Connector)");
    Log(ltInfo, sender, QStringLiteral("Connection closing.."));
    m_IsConnected = false;
    try {
        // A read waiting on the connector thread ends within its time-out and lets go of the
        // device then.
        m_HIDControl->CloseHID();
    } catch (const std::exception &e) {
        Log(ltError, sender, QString::fromUtf8(e.what()));
    }
    Log(ltInfo, sender, QStringLiteral("Connection closed."));
}

void THIDConnector::CheckConnection()
{
    // The usual round, connected and well, needs no lock.
    if (!Active() || (m_IsConnected && !m_LinkLost))
        return;

    // Again under the lock: an Open on another thread may have connected in the meantime.
    std::lock_guard lock(m_CriticalSection);
    if (!Active() || (m_IsConnected && !m_LinkLost))
        return;
    if (m_LinkLost) {
        m_IsConnected = false;
        m_LinkLost = false;
        m_HIDControl->CloseHID();
    }
    Open(TConnectorConfig());
}

void THIDConnector::ReadDataFromUnderLayer()
{
    const QString sender = QStringLiteral("ReadDataFromUnderLayer (HID.Connector)");
    THIDBuffer report;
    int errorCode = 0;
    if (m_HIDControl->ReadHID(report, errorCode)) {
        if (report[0] != 0 || report[1] != 1)
            return;
        const int count = report[ReportCountOffset];
        if (count > ReportStreamSize) {
            Log(ltError, sender,
                QStringLiteral("Stream byte count = %1 (max %2), report ignored")
                    .arg(count)
                    .arg(ReportStreamSize));
            return;
        }
        for (int i = 0; i < count; ++i) {
            quint16 index = 0;
            QByteArray data;
            if (!CheckIncomingData(report[ReportStreamOffset + i], index, data))
                continue;
            try {
                DispatcheOnReceiveEvent(index, data);
            } catch (const std::exception &e) {
                Log(ltError, sender, QString::fromUtf8(e.what()));
            }
        }
        m_ConnectionFailed = false;
        return;
    }

    if (errorCode == 0)
        return;
    Log(ltError, sender, QStringLiteral("ErrorCode = %1").arg(errorCode));
    if (errorCode == HIDErrorDeviceNotConnected) {
        m_LinkLost = true;
        ReportFailure();
    } else {
        Pause(ErrorPauseMs);
    }
}

void THIDConnector::Write(quint16 _Index, const QByteArray &_Data)
{
    const QString sender = QStringLiteral("Write (HID.Connector)");
    const QString text = QString::fromUtf8(_Data);
    // A password command's reports would show its digest, a flash write's the image again.
    const bool secret = ContainsSecret(text) || text.contains(QLatin1String("FLASH:WR="));
    Log(ltDebug, sender, QStringLiteral("Data = ") + FlashData::CommandLogText(text));
    try {
        std::lock_guard lock(m_CriticalSection);
        const QByteArray frames = BuildFrames(_Index, _Data, m_WriteCounter);

        // Body byte 0 is 1, byte 1 the stream byte count, bytes 2-3 zero, then up to 60
        // stream bytes; frames run on across report boundaries.
        constexpr int streamOffset = ReportStreamOffset - 1;
        constexpr int countOffset = ReportCountOffset - 1;
        THIDReportBody body {};
        body[0] = 1;
        int count = 0;
        for (const char byte : frames) {
            body[streamOffset + count] = quint8(byte);
            body[countOffset] = quint8(++count);
            if (count == ReportStreamSize) {
                WriteToHID(body, secret);
                body.fill(0);
                body[0] = 1;
                count = 0;
            }
        }
        if (count > 0)
            WriteToHID(body, secret);
    } catch (const std::exception &e) {
        Log(ltError, sender, QString::fromUtf8(e.what()));
    }
    Log(ltDebug, sender, QStringLiteral("Ready."));
}

void THIDConnector::WriteToHID(const THIDReportBody &_Body, bool _Secret)
{
    // The bytes of a password command would show its digest.
    QString hex;
    for (int i = 0; i < (_Secret ? ReportStreamOffset - 1 : 22); ++i)
        hex += QStringLiteral("%1 ").arg(_Body[i], 2, 16, QLatin1Char('0')).toUpper();
    Log(ltDebug, QStringLiteral("WriteToHID (HIDConnector)"), QStringLiteral("_Data = ") + hex);

    int errorCode = HIDErrorDeviceNotConnected;
    const bool written = m_IsConnected && m_HIDControl->WriteHID(_Body, errorCode);
    if (!written)
        Log(ltError, QStringLiteral("WriteToHID (HID.Connector)"),
            QStringLiteral("ErrorCode = %1").arg(errorCode));
}
