/*
 * A loopback HTTPS server that speaks just enough HTTP/1.1 for JSON requests framed by
 * Content-Length. Each accepted TLS socket collects its bytes in m_Buffers. Read cuts complete
 * requests out of the buffer, records and announces each one, looks up the fault for its path and
 * writes the reply, keeping the connection open. Answer holds the account logic: a login opens a
 * session id kept in m_Sessions across connections, and the device list, identifier and logout
 * requests must present that id.
 */
#include "SimQivNextServer.h"

#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

namespace {

// Far beyond any client's bound.
constexpr qsizetype OversizeBytes = 8 * 1024 * 1024;
// Cap on an unfinished header and on a declared body length; past it, the connection is aborted.
constexpr qsizetype MaxRequestBytes = 64 * 1024;

QJsonObject Refused(const QString &_Message)
{
    return { { QStringLiteral("successful"), false }, { QStringLiteral("errorMessage"), _Message } };
}

QJsonObject Succeeded()
{
    return { { QStringLiteral("successful"), true }, { QStringLiteral("errorMessage"), QJsonValue() } };
}

} // namespace

TSimQivNextServer::TSimQivNextServer(const TSimCertificates &_Certificates, QObject *_Parent)
    : QObject(_Parent)
    , m_Server(new QSslServer(this))
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(_Certificates.CertificatePem, QSsl::Pem));
    configuration.setPrivateKey(QSslKey(_Certificates.KeyPem, QSsl::Ec, QSsl::Pem));
    // Clients are not asked for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_Server->setSslConfiguration(configuration);
    // A connection is handed over once its handshake is done.
    connect(m_Server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // Drains every waiting connection; one that is not a TLS socket is discarded.
        while (QTcpSocket *pending = m_Server->nextPendingConnection()) {
            auto *socket = qobject_cast<QSslSocket *>(pending);
            if (!socket) {
                pending->deleteLater();
                continue;
            }
            connect(socket, &QSslSocket::readyRead, this, [this, socket] { Read(socket); });
            connect(socket, &QSslSocket::disconnected, this, [this, socket] {
                m_Buffers.remove(socket);
                socket->deleteLater();
            });
            // Bytes that arrived before readyRead was connected are read at once.
            Read(socket);
        }
    });
}

TSimQivNextServer::~TSimQivNextServer() = default;

bool TSimQivNextServer::Listen(quint16 _Port)
{
    return m_Server->listen(QHostAddress::LocalHost, _Port);
}

quint16 TSimQivNextServer::Port() const
{
    return m_Server->serverPort();
}

void TSimQivNextServer::SetAccount(const QString &_Company, const QString &_User, const QString &_Password)
{
    m_Company = _Company;
    m_User = _User;
    m_Password = _Password;
}

void TSimQivNextServer::SetConnectionParameters(
    const QString &_DeviceId, const QString &_KonfexId, const QString &_Host, int _Port)
{
    // A second call for the same device replaces its parameters.
    m_Parameters.insert(_DeviceId, { _KonfexId, _Host, _Port });
}

void TSimQivNextServer::SetFault(TSimQivNextFault _Fault, const QString &_Path)
{
    // Removing a path's own fault lets the every-path fault reach that path again.
    if (_Fault == sqfNone)
        m_Faults.remove(_Path);
    else
        m_Faults.insert(_Path, _Fault);
}

TSimQivNextFault TSimQivNextServer::FaultOf(const QString &_Path) const
{
    // With silence on every path and malformed on LoginPath, a login gets the malformed answer and
    // other requests get no answer.
    return m_Faults.value(_Path, m_Faults.value(QString(), sqfNone));
}

void TSimQivNextServer::Read(QSslSocket *_Socket)
{
    QByteArray &buffer = m_Buffers[_Socket];
    buffer += _Socket->readAll();
    // One read may hold several pipelined requests or only part of one; every complete request is
    // answered and the rest waits in the buffer.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer.size() > MaxRequestBytes)
                _Socket->abort();
            return;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        qsizetype length = 0;
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            // The header name is matched in any case; the last Content-Length wins, and a missing
            // or non-numeric one counts as 0.
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        if (length < 0 || length > MaxRequestBytes) {
            _Socket->abort();
            return;
        }
        // With the header ending at 100 and a length of 20, 124 bytes are needed: the body is
        // bytes 104 to 123, and all 124 are removed.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        const QByteArray body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        const QString path = QString::fromLatin1(requestLine.value(1));
        // A body that is not a JSON object becomes an empty object; the method word of the request
        // line is never looked at.
        const QJsonObject request = QJsonDocument::fromJson(body).object();
        // Recorded and announced before the fault applies, so silenced requests are counted too.
        m_Requests.append({ path, request });
        emit RequestReceived(path);
        const TSimQivNextFault fault = FaultOf(path);
        if (fault == sqfSilence)
            continue;
        int status = 200;
        // Answer also runs under the malformed and oversize faults, so a login still opens a
        // session whose id the client never sees.
        QByteArray answer = Answer(path, request, status);
        if (fault == sqfMalformed)
            answer = QByteArrayLiteral("{\"successful\": tru");
        else if (fault == sqfOversize)
            answer = QByteArrayLiteral("{\"successful\":true,\"padding\":\"") + QByteArray(OversizeBytes, 'x')
                + QByteArrayLiteral("\"}");
        QByteArray response = "HTTP/1.1 " + QByteArray::number(status)
            + (status == 200 ? " OK" : " Not Found")
            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.size())
            + "\r\nConnection: keep-alive\r\n\r\n" + answer;
        _Socket->write(response);
    }
}

QByteArray TSimQivNextServer::Answer(const QString &_Path, const QJsonObject &_Body, int &_Status)
{
    const bool missing = FaultOf(_Path) == sqfMissingMember;
    const QString session = _Body.value(QStringLiteral("sessionId")).toString();
    QJsonObject answer;
    if (_Path == LoginPath) {
        if (!m_Blocked.isEmpty()) {
            answer = Refused(m_Blocked);
        } else if (_Body.value(QStringLiteral("companyName")).toString() != m_Company
            || _Body.value(QStringLiteral("userName")).toString() != m_User
            || _Body.value(QStringLiteral("password")).toString() != m_Password) {
            answer = Refused(QStringLiteral("Invalid username or password"));
        } else {
            // Ids count up from "session-1" for the life of the server.
            const QString id = QStringLiteral("session-%1").arg(m_NextSession++);
            m_Sessions.insert(id);
            answer = Succeeded();
            if (!missing)
                answer.insert(QStringLiteral("sessionId"), id);
        }
    } else if (_Path == LogoutPath) {
        // QSet::remove reports whether the id was there, so an unknown or already closed session
        // is refused.
        answer = m_Sessions.remove(session) ? Succeeded() : Refused(QStringLiteral("Unauthorized"));
    } else if (_Path == DeviceListPath) {
        if (!m_Sessions.contains(session)) {
            answer = Refused(QStringLiteral("Unauthorized"));
        } else {
            answer = Succeeded();
            // The hash is only the device count: three devices give "h3".
            answer.insert(QStringLiteral("hash"), QStringLiteral("h%1").arg(m_Devices.size()));
            QJsonArray devices = m_Devices;
            // The id is removed from a copy of the first device; m_Devices keeps it for later
            // requests.
            if (missing && !devices.isEmpty()) {
                QJsonObject first = devices.at(0).toObject();
                first.remove(QStringLiteral("id"));
                devices.replace(0, first);
            }
            answer.insert(QStringLiteral("devices"), devices);
        }
    } else if (_Path == IdentifierPath) {
        const QString device = _Body.value(QStringLiteral("deviceId")).toString();
        // The session is checked first, so an unknown session gets "Unauthorized" even for a known
        // device.
        if (!m_Sessions.contains(session)) {
            answer = Refused(QStringLiteral("Unauthorized"));
        } else if (!m_Parameters.contains(device)) {
            answer = Refused(QStringLiteral("Access denied"));
        } else {
            const TParameters &parameters = m_Parameters[device];
            answer = Succeeded();
            answer.insert(QStringLiteral("konfexId"), parameters.KonfexId);
            answer.insert(QStringLiteral("serverHostName"), parameters.Host);
            // The port is sent as a string.
            if (!missing)
                answer.insert(QStringLiteral("serverPort"), QString::number(parameters.Port));
        }
    } else {
        // On every known path, _Status keeps the caller's 200.
        _Status = 404;
        answer = Refused(QStringLiteral("Not found"));
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}
