/*
 * Runs one worker thread that polls a task state shared with callers under m_CriticalSection and
 * advances it one step per pass: login, the task's request, logout, deactivation. Open and Close
 * change the task and bump m_Generation; the worker keeps the generation it works for in
 * m_WorkGeneration, and each write of status, progress or results is dropped while the two differ,
 * so a replaced task cannot overwrite its successor's state. Each HTTPS request runs synchronously
 * on the worker inside a nested event loop, bounded in size and time, and a stop request aborts
 * it, except for the final logout.
 */
#include "QivNextClient.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/MainThreadCall.h"
#include "QivNext/QivNextJson.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <exception>

namespace {

const QString c_Unit = QStringLiteral(" (Qiv.Next.Client)");

QString Sender(const char *_Method)
{
    return QLatin1String(_Method) + c_Unit;
}

// The final logout of a stopping client gets this long at most.
constexpr int FinalLogoutMs = 2000;

} // namespace

QList<QSslCertificate> TQivNextClientOptions::CaFromEnvironment()
{
    // An unset or empty variable means no extra CA and no log; a file without a PEM certificate is
    // logged and also yields an empty list.
    const QString fileName = qEnvironmentVariable("KONFEX_QIVNEXT_CA_FILE");
    if (fileName.isEmpty())
        return {};
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(fileName, QSsl::Pem);
    if (certificates.isEmpty())
        Log(ltError, Sender("CaFromEnvironment"), QStringLiteral("No certificate in ") + fileName);
    return certificates;
}

TQivNextClient::TQivNextClient(TQivNextClientOptions _Options, QObject *_Parent)
    : QObject(_Parent)
    , m_Options(std::move(_Options))
    , m_ExtraCaCertificates(m_Options.ExtraCaCertificates)
{
    // Started in the body, after every member is initialized, because Execute reads the options
    // and the shared state from its first pass on.
    m_Thread = std::thread([this] { Execute(); });
}

TQivNextClient::~TQivNextClient()
{
    DoBeforeDestroy();
}

QString TQivNextClient::StatusName(TQivNextStatus _Status)
{
    switch (_Status) {
    case nsConnecting:
        return QStringLiteral("nsConnecting");
    case nsConnected:
        return QStringLiteral("nsConnected");
    case nsConnectionFailed:
        return QStringLiteral("nsConnectionFailed");
    case ncDisconnecting:
        return QStringLiteral("ncDisconnecting");
    case nsDisconnected:
        return QStringLiteral("nsDisconnected");
    case nsAuthenticated:
        return QStringLiteral("nsAuthenticated");
    case nsAutheticationFailed:
        return QStringLiteral("nsAutheticationFailed");
    case nsBlocked:
        return QStringLiteral("nsBlocked");
    }
    return QString();
}

void TQivNextClient::Open(const TQivNextClientJob &_Job)
{
    {
        std::lock_guard lock(m_CriticalSection);
        // The new generation makes the worker's next pass log out of the old task's session, and
        // drops whatever the old task still tries to store.
        ++m_Generation;
        m_DeviceListHash.clear();
        m_QivNextClientJob = _Job;
        m_Todo = _Job.TodoType;
        m_Active = true;
        // Status restarts at Disconnected so that the next pass begins with the new job's login.
        m_Status = nsDisconnected;
        m_ErrorMessage.clear();
        // The progress texts in the language of the moment, read here on the caller's thread.
        m_ConnectingText = TLocalizer::Instance().TextOr(u"ConnectingToQivNext", QString());
        m_InitializeText = TLocalizer::Instance().TextOr(u"Initialize", QString());
    }
    Log(ltDebug, Sender("SetStatus"), QStringLiteral("New status: ") + StatusName(nsDisconnected));
    m_Wake.notify_all();
}

void TQivNextClient::Close()
{
    {
        std::lock_guard lock(m_CriticalSection);
        ++m_Generation;
        m_QivNextClientJob = TQivNextClientJob();
        m_Todo = tdNothing;
        // m_Active is left as it is, so the worker still reaches the Disconnecting branch, which
        // logs out and then deactivates.
        m_Status = ncDisconnecting;
    }
    Log(ltDebug, Sender("SetStatus"), QStringLiteral("New status: ") + StatusName(ncDisconnecting));
    m_Wake.notify_all();
}

QString TQivNextClient::GetErrorMessage()
{
    std::lock_guard lock(m_CriticalSection);
    return std::exchange(m_ErrorMessage, QString());
}

TQivNextConnectionParameters TQivNextClient::GetConnectionParameters() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_ConnectionParameters;
}

QList<TDevice> TQivNextClient::GetDeviceList()
{
    std::lock_guard lock(m_CriticalSection);
    return std::exchange(m_DeviceList, {});
}

TQivNextClientTodoType TQivNextClient::Todo() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_Todo;
}

TQivNextStatus TQivNextClient::Status() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_Status;
}

bool TQivNextClient::Active() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_Active;
}

TQivNextProgress TQivNextClient::Progress() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_Progress;
}

void TQivNextClient::DoBeforeDestroy()
{
    // The thread is not joinable after a first call, so the destructor's call after an explicit
    // one does nothing.
    if (!m_Thread.joinable())
        return;
    Log(ltDebug, Sender("DoBeforeDestroy"), QStringLiteral("Finalize.."));
    // Close comes before the stop flag, so whatever a running pass still writes is dropped as
    // stale; the session itself is logged out after the loop in Execute.
    Close();
    {
        // Under the lock, so that a worker between its check and its wait cannot miss it.
        std::lock_guard lock(m_CriticalSection);
        m_DoTerminate = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
    Log(ltDebug, Sender("DoBeforeDestroy"), QStringLiteral("Finalize ready."));
}

void TQivNextClient::AddCaCertificates(const QList<QSslCertificate> &_Certificates)
{
    std::lock_guard lock(m_CriticalSection);
    m_ExtraCaCertificates += _Certificates;
}

// ---------------------------------------------------------------------------------------------
// The worker

void TQivNextClient::Execute()
{
    QThread::currentThread()->setObjectName(QStringLiteral("Qiv.Next.Client"));
    // Made first, it gives this thread its event dispatcher, which the network classes' timers
    // need from their first request on.
    QEventLoop dispatcher;
    // Created on the worker so that it and its replies belong to this thread; it is deleted on
    // this thread too, after the final logout.
    m_HTTPConnection = new QNetworkAccessManager();
    while (!m_DoTerminate) {
        // An exception from one pass is logged and the loop goes on, so one failing pass does not
        // end the worker.
        try {
            Pass();
        } catch (const std::exception &e) {
            Log(ltError, Sender("Execute"), QString::fromUtf8(e.what()));
        }
        std::unique_lock lock(m_CriticalSection);
        // Sleeps up to PassIntervalMs (100 ms by default) between passes; Open, Close and the stop
        // request end the wait early through the predicate.
        m_Wake.wait_for(lock, std::chrono::milliseconds(m_Options.PassIntervalMs),
            [this] { return m_DoTerminate || m_Generation != m_WorkGeneration; });
    }
    // No session outlives the client.
    try {
        // Runs with m_DoTerminate set, so Post limits it to FinalLogoutMs and the stop timer does
        // not abort it.
        Logout();
    } catch (const std::exception &e) {
        Log(ltError, Sender("Execute"), QString::fromUtf8(e.what()));
    }
    delete m_HTTPConnection;
    m_HTTPConnection = nullptr;
    // What the network classes left for deletion on this thread goes now: no event loop of
    // this thread runs again once it ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TQivNextClient::Current() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_Generation == m_WorkGeneration;
}

// The shared state is copied once under the lock, so each branch below works on one consistent
// snapshot even if Open or Close run meanwhile.
void TQivNextClient::Pass()
{
    TQivNextClientJob job;
    TQivNextStatus status;
    TQivNextClientTodoType todo;
    bool active;
    quint64 generation;
    {
        std::lock_guard lock(m_CriticalSection);
        job = m_QivNextClientJob;
        status = m_Status;
        todo = m_Todo;
        active = m_Active;
        generation = m_Generation;
    }
    // A task replaced in the middle of its cycle still logs out of its session.
    if (generation != m_WorkGeneration) {
        Logout();
        // The new generation is adopted only after the logout, so the logout's status write is
        // still dropped as stale and cannot replace the status that Open or Close set.
        m_WorkGeneration = generation;
    }
    if (!active)
        return;

    // One step per pass: with tdGetDeviceList, pass 1 goes to Connecting, pass 2 logs in, pass 3
    // fetches the list and FinalizeTodo sets tdNothing, pass 4 sees Authenticated and sets
    // Disconnecting, pass 5 logs out and deactivates. A failed request that leaves status
    // Connection failed with a session open also reaches Disconnecting through the session check.
    if (status == nsDisconnected && todo != tdNothing) {
        // An empty host or a port outside 1 to 65535 ends the task with ConnectionError before any
        // request; status stays Disconnected, and the idle branch deactivates on the next pass.
        if (job.Host.trimmed().isEmpty() || job.Port <= 0 || job.Port > 65535) {
            Log(ltError, Sender("Execute"), QStringLiteral("No address of the cloud directory"));
            FinalizeTodo(ConnectionError, job.CallbackProcedure);
            return;
        }
        SetStatus(nsConnecting);
        SetProgress(tmConnecting, ProgressText(m_ConnectingText));
    } else if (status == nsConnecting && todo != tdNothing) {
        Login(job);
    } else if (status == ncDisconnecting) {
        // A no-op without a session, so this branch also ends a task that never logged in.
        Logout();
        SetProgress(tmNone, QString());
        Deactivate();
    } else if (status == nsAutheticationFailed || status == nsBlocked) {
        // A refused login may still have stored a session id, which is ended here; FinalizeTodo
        // has already reported the outcome.
        Logout();
        Deactivate();
    } else if (status == nsAuthenticated && todo == tdGetDeviceList) {
        GetDeviceListFromServer(job);
    } else if (status == nsAuthenticated && todo == tdGetKonfexIdentifier) {
        GetKonfexIdentifierFromServer(job);
    } else if (status == nsAuthenticated || (todo == tdNothing && !m_SessionId.isEmpty())) {
        // The task is done: the logout follows on the next pass.
        SetStatus(ncDisconnecting);
    } else if (todo == tdNothing) {
        SetStatus(nsDisconnected);
        SetProgress(tmNone, QString());
        Deactivate();
    }
}

// Dropped when stale, so a worker still on a replaced task cannot change the status Open or Close
// just set; only a stored status is logged.
void TQivNextClient::SetStatus(TQivNextStatus _Status)
{
    {
        std::lock_guard lock(m_CriticalSection);
        if (m_Generation != m_WorkGeneration)
            return;
        m_Status = _Status;
    }
    Log(ltDebug, Sender("SetStatus"), QStringLiteral("New status: ") + StatusName(_Status));
}

void TQivNextClient::SetProgress(TTransferMode _Mode, const QString &_Text)
{
    std::lock_guard lock(m_CriticalSection);
    if (m_Generation == m_WorkGeneration)
        m_Progress = { _Mode, _Text };
}

QString TQivNextClient::ProgressText(const QString &_Text) const
{
    std::lock_guard lock(m_CriticalSection);
    return _Text;
}

// Also skipped when stale, so a task Open just started is not deactivated by the end of the one it
// replaced.
void TQivNextClient::Deactivate()
{
    std::lock_guard lock(m_CriticalSection);
    if (m_Generation != m_WorkGeneration)
        return;
    m_Todo = tdNothing;
    m_Active = false;
}

void TQivNextClient::Login(const TQivNextClientJob &_Job)
{
    // Kept for the session, so its logout goes to the host that issued it even after Open replaced
    // the job.
    m_SessionHost = _Job.Host.trimmed();
    m_SessionPort = _Job.Port;
    QByteArray response;
    const int code = Post(QStringLiteral("/api/auth/login"),
        QivNextJson::AuthenticationRequest(_Job.CompanyName, _Job.UserName, _Job.Password), response);
    if (code != 200) {
        FinalizeTodo(ConnectionError, _Job.CallbackProcedure);
        return;
    }
    QivNextJson::TAuthenticationResponse answer;
    QString error;
    if (!QivNextJson::Read(response, answer, error)) {
        Log(ltError, Sender("Login"), QStringLiteral("Malformed answer: ") + error);
        SetStatus(nsConnectionFailed);
        FinalizeTodo(MalformedReply, _Job.CallbackProcedure);
        return;
    }
    // Stored before the success check, so a session id in a refused answer is logged out by a
    // later pass.
    m_SessionId = answer.SessionId;
    if (answer.Successful) {
        SetStatus(nsAuthenticated);
        Log(ltDebug, Sender("Login"), QStringLiteral("SessionId: ***"));
        return;
    }
    const QString &message = answer.ErrorMessage;
    // Only these service texts change the status; any text ends the task and is passed on as the
    // outcome, an empty one as MalformedReply.
    if (message == QLatin1String("Invalid username or password"))
        SetStatus(nsAutheticationFailed);
    else if (message == QLatin1String("User blocked") || message == QLatin1String("Company blocked"))
        SetStatus(nsBlocked);
    else if (message == QLatin1String("Internal error"))
        SetStatus(nsConnectionFailed);
    Log(ltDebug, Sender("Login"), QStringLiteral("ErrorMessage: ") + message);
    FinalizeTodo(message.isEmpty() ? MalformedReply : message, _Job.CallbackProcedure);
}

void TQivNextClient::Logout()
{
    if (m_SessionId.isEmpty())
        return;
    QByteArray response;
    const int code
        = Post(QStringLiteral("/api/auth/logout"), QivNextJson::ClientRequest(m_SessionId), response);
    // Cleared whatever the answer, so a failed logout is not retried on each pass.
    m_SessionId.clear();
    if (code != 200)
        return;
    SetStatus(nsDisconnected);
    QivNextJson::TResponse answer;
    QString error;
    if (QivNextJson::Read(response, answer, error) && answer.Successful)
        Log(ltDebug, Sender("Logout"), QStringLiteral("Successful"));
}

void TQivNextClient::GetDeviceListFromServer(const TQivNextClientJob &_Job)
{
    SetProgress(tmInitialize1, ProgressText(m_InitializeText));
    QByteArray response;
    const int code = Post(QStringLiteral("/api/devices/getDeviceList"),
        QivNextJson::GetDeviceListRequest(m_SessionId), response);
    if (code != 200) {
        FinalizeTodo(ConnectionError, _Job.CallbackProcedure);
        return;
    }
    QivNextJson::TGetDeviceListResponse answer;
    QString error;
    if (!QivNextJson::Read(response, answer, error)) {
        Log(ltError, Sender("GetDeviceList"), QStringLiteral("Malformed answer: ") + error);
        SetStatus(nsConnectionFailed);
        FinalizeTodo(MalformedReply, _Job.CallbackProcedure);
        return;
    }
    const QString &message = answer.ErrorMessage;
    if (answer.Successful) {
        {
            std::lock_guard lock(m_CriticalSection);
            // A replaced task's list is dropped, so it cannot overwrite the list of the task that
            // replaced it.
            if (m_Generation == m_WorkGeneration) {
                m_DeviceList = answer.Devices;
                m_DeviceListHash = answer.Hash;
            }
        }
        SetStatus(nsAuthenticated);
        FinalizeTodo(QString(), _Job.CallbackProcedure);
        return;
    }
    if (message == QLatin1String("Unauthorized") || message == QLatin1String("Internal error"))
        SetStatus(nsConnectionFailed);
    else if (message == QLatin1String("User blocked") || message == QLatin1String("Company blocked"))
        SetStatus(nsBlocked);
    Log(ltDebug, Sender("GetDeviceList"), QStringLiteral("ErrorMessage: ") + message);
    FinalizeTodo(message.isEmpty() ? MalformedReply : message, _Job.CallbackProcedure);
}

void TQivNextClient::GetKonfexIdentifierFromServer(const TQivNextClientJob &_Job)
{
    SetProgress(tmInitialize1, ProgressText(m_InitializeText));
    QByteArray response;
    const int code = Post(QStringLiteral("/api/konfex/getKonfexIdentifier"),
        QivNextJson::GetKonfexIdentifierRequest(m_SessionId, _Job.Todo), response);
    // Without an answer the request is repeated on the next pass, until the task is replaced
    // or closed.
    if (code != 200)
        return;
    QivNextJson::TGetKonfexIdentifierResponse answer;
    QString error;
    if (!QivNextJson::Read(response, answer, error)) {
        Log(ltError, Sender("GetKonfexIdentifierFromServer"), QStringLiteral("Malformed answer: ") + error);
        SetStatus(nsConnectionFailed);
        FinalizeTodo(MalformedReply, _Job.CallbackProcedure);
        return;
    }
    const QString &message = answer.ErrorMessage;
    if (answer.Successful) {
        TQivNextConnectionParameters parameters;
        // A service that names itself as "localhost" runs the server on its own host.
        parameters.Host
            = answer.ServerHostName == QLatin1String("localhost") ? m_SessionHost : answer.ServerHostName;
        parameters.Port = answer.ServerPort;
        parameters.KonfexIdentifier = answer.KonfexId;
        {
            std::lock_guard lock(m_CriticalSection);
            if (m_Generation == m_WorkGeneration)
                m_ConnectionParameters = parameters;
        }
        Log(ltDebug, Sender("GetKonfexIdentifierFromServer"),
            QStringLiteral("Result host: %1, port: %2, konfexId: %3")
                .arg(parameters.Host)
                .arg(parameters.Port)
                .arg(parameters.KonfexIdentifier));
        FinalizeTodo(QString(), _Job.CallbackProcedure);
        return;
    }
    // These outcomes set Authentication failed, which makes the next pass log out and deactivate.
    if (message == QLatin1String("Unauthorized") || message == QLatin1String("Access denied")
        || message == QLatin1String("Invalid request"))
        SetStatus(nsAutheticationFailed);
    else if (message == QLatin1String("Internal error"))
        SetStatus(nsConnectionFailed);
    Log(ltDebug, Sender("GetKonfexIdentifierFromServer"), QStringLiteral("ErrorMessage: ") + message);
    FinalizeTodo(message.isEmpty() ? MalformedReply : message, _Job.CallbackProcedure);
}

// The log comes first; a stale task returns before the outcome, the signal and the callback, so
// only the current task reports an ending.
void TQivNextClient::FinalizeTodo(const QString &_ErrorMessage, const std::function<void()> &_Callback)
{
    Log(ltDebug, Sender("FinalizeTodo"), QStringLiteral("ErrorMessage: ") + _ErrorMessage);
    {
        std::lock_guard lock(m_CriticalSection);
        if (m_Generation != m_WorkGeneration)
            return;
        m_ErrorMessage = _ErrorMessage;
        m_Progress = {};
        m_Todo = tdNothing;
    }
    // Emitted on the worker thread after the lock is released, so a slot may call the locked
    // getters; the callback is then passed to CallOnMainThread with a check of m_DoTerminate.
    emit TaskFinished();
    // Every ending of a task is reported, a failed login too.
    if (_Callback)
        CallOnMainThread(Sender("FinalizeTodo"), _Callback, [this] { return m_DoTerminate.load(); });
}

int TQivNextClient::Post(const QString &_Path, const QByteArray &_Body, QByteArray &_Response)
{
    _Response.clear();
    // Read once at the start: a request begun after the stop flag is the final logout, which gets
    // a shorter timeout and is spared the stop timer's abort.
    const bool final = m_DoTerminate;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_SessionHost);
    url.setPort(m_SessionPort);
    url.setPath(_Path);
    Log(ltDebug, Sender("Post"),
        QStringLiteral("URL: %1 Content: %2").arg(url.toString(), QivNextJson::Masked(_Body)));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> extraCa;
    {
        std::lock_guard lock(m_CriticalSection);
        extraCa = m_ExtraCaCertificates;
    }
    // The manager keeps a host's connection with the certificates of its first request: new
    // ones reach only a new connection.
    if (extraCa != m_UsedCaCertificates) {
        m_HTTPConnection->clearConnectionCache();
        m_UsedCaCertificates = extraCa;
    }
    if (!extraCa.isEmpty())
        ssl.addCaCertificates(extraCa);
    request.setSslConfiguration(ssl);
    // With the default 10000 ms the final logout gets min(2000, 10000) = 2000 ms; the transfer
    // timeout counts silence, not total time.
    request.setTransferTimeout(
        final ? std::min(FinalLogoutMs, m_Options.RequestTimeoutMs) : m_Options.RequestTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkReply *reply = m_HTTPConnection->post(request, _Body);
    bool tooLarge = false;
    // Checked against the announced Content-Length and the bytes received so far; tooLarge makes
    // the abort happen once. A missing length header reads as 0 and passes, leaving the received
    // count to bound it.
    const auto bound = [&](qint64 _Size) {
        if (_Size > m_Options.MaxReplyBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
        [&] { bound(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [&](qint64 _Received, qint64) { bound(_Received); });
    // Errors are logged but not ignored, so a certificate that fails verification fails the
    // request.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [](const QList<QSslError> &_Errors) {
        for (const QSslError &error : _Errors)
            Log(ltError, Sender("Post"), QStringLiteral("Certificate refused: ") + error.errorString());
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A stop request ends the request at once (but for the final logout).
    QTimer stop;
    // Polls the stop flag every 10 ms, since the worker is blocked in loop.exec and cannot watch
    // m_DoTerminate otherwise.
    stop.setInterval(10);
    QObject::connect(&stop, &QTimer::timeout, reply, [&] {
        if (m_DoTerminate && !final)
            reply->abort();
    });
    stop.start();
    // A reply that already finished would not emit finished into this loop, so exec is skipped
    // rather than waiting forever.
    if (!reply->isFinished())
        loop.exec();
    stop.stop();

    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    int result = 0;
    // Oversize answers, transport errors and aborts return 0 with an empty response; only an
    // error-free reply returns its status code, which callers compare with 200.
    if (tooLarge) {
        Log(ltError, Sender("Post"),
            QStringLiteral("Exception: the answer is larger than %1 bytes").arg(m_Options.MaxReplyBytes));
    } else if (reply->error() != QNetworkReply::NoError) {
        Log(ltError, Sender("Post"), QStringLiteral("Exception: ") + reply->errorString());
    } else {
        _Response = reply->readAll();
        result = code;
        Log(ltDebug, Sender("Post"), QStringLiteral("ResposeCode: %1").arg(code));
    }
    // Disconnected before the delete so that no lambda capturing this frame's locals runs
    // afterwards.
    reply->disconnect();
    delete reply;
    return result;
}
