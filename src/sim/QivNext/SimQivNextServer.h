#pragma once

// The cloud directory as the simulator plays it: an HTTPS server on loopback that answers the
// login, device list, connection parameter and logout requests of one account, with knobs for
// the faults a client must survive (a blocked account, silence, a malformed or oversized answer).
// Lives on the thread that creates it and answers from that thread's event loop.
#include "QivNext/SimCertificates.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

class QSslServer;
class QSslSocket;

enum TSimQivNextFault {
    sqfNone,
    // The request is read and never answered.
    sqfSilence,
    // The answer is not JSON.
    sqfMalformed,
    // A valid answer padded far beyond what a client accepts.
    sqfOversize,
    // A successful answer that lacks a member the client relies on.
    sqfMissingMember,
};

class TSimQivNextServer : public QObject
{
    Q_OBJECT
public:
    static inline const QString LoginPath = QStringLiteral("/api/auth/login");
    static inline const QString LogoutPath = QStringLiteral("/api/auth/logout");
    static inline const QString DeviceListPath = QStringLiteral("/api/devices/getDeviceList");
    static inline const QString IdentifierPath = QStringLiteral("/api/konfex/getKonfexIdentifier");

    struct TRequest
    {
        QString Path;
        QJsonObject Body;
    };

    explicit TSimQivNextServer(const TSimCertificates &_Certificates, QObject *_Parent = nullptr);
    ~TSimQivNextServer() override;

    // Listens on 127.0.0.1 (_Port 0: any free port).
    bool Listen(quint16 _Port = 0);
    quint16 Port() const;

    void SetAccount(const QString &_Company, const QString &_User, const QString &_Password);
    // "User blocked" or "Company blocked": every login is refused with it; empty: none.
    void SetBlocked(const QString &_ErrorMessage) { m_Blocked = _ErrorMessage; }
    void SetDevices(const QJsonArray &_Devices) { m_Devices = _Devices; }
    // The answer for one device identifier; any other is refused with "Access denied".
    void SetConnectionParameters(
        const QString &_DeviceId, const QString &_KonfexId, const QString &_Host, int _Port);
    // The fault of the requests to _Path (empty: every path).
    void SetFault(TSimQivNextFault _Fault, const QString &_Path = QString());

    QList<TRequest> Requests() const { return m_Requests; }
    // Sessions logged in and not yet logged out.
    int OpenSessions() const { return int(m_Sessions.size()); }

signals:
    void RequestReceived(const QString &_Path);

private:
    struct TParameters
    {
        QString KonfexId;
        QString Host;
        int Port = 0;
    };

    void Read(QSslSocket *_Socket);
    QByteArray Answer(const QString &_Path, const QJsonObject &_Body, int &_Status);
    TSimQivNextFault FaultOf(const QString &_Path) const;

    QSslServer *m_Server;
    QString m_Company;
    QString m_User;
    QString m_Password;
    QString m_Blocked;
    QJsonArray m_Devices;
    QMap<QString, TParameters> m_Parameters;
    QMap<QString, TSimQivNextFault> m_Faults;
    QSet<QString> m_Sessions;
    QList<TRequest> m_Requests;
    QMap<QSslSocket *, QByteArray> m_Buffers;
    int m_NextSession = 1;
};
