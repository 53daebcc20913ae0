#pragma once

// The cloud directory client: one long-lived worker thread that, for each task it is given,
// logs in to the account over HTTPS, does the task (the account's device list, or the
// connection parameters of one module), logs out and hands the result over. Callers on the main
// thread start a task with Open, see it running while Todo() is not tdNothing, read the results
// through the locked getters, and may be called back on the main thread when it ends.
//
// The worker owns its HTTPS client. Certificates are verified against the system's store plus
// the extra CA certificates of the options; a reply is bounded in size and time. The password
// and the session never reach the log.
#include "Connection/Job.h"
#include "QivNext/QivNextTypes.h"

#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QNetworkAccessManager;

enum TQivNextStatus {
    nsConnecting,
    nsConnected,
    nsConnectionFailed,
    ncDisconnecting,
    nsDisconnected,
    nsAuthenticated,
    nsAutheticationFailed,
    nsBlocked
};

enum TQivNextClientTodoType { tdNothing, tdGetDeviceList, tdGetKonfexIdentifier };

struct TQivNextClientJob
{
    QString Host;
    int Port = 0;
    QString CompanyName;
    QString UserName;
    QString Password;
    TQivNextClientTodoType TodoType = tdNothing;
    // The device identifier for tdGetKonfexIdentifier.
    QString Todo;
    // Runs on the main thread when the task ends; may be empty.
    std::function<void()> CallbackProcedure;
};

struct TQivNextClientOptions
{
    // Trusted besides the system's store (a private installation's or a test's CA).
    QList<QSslCertificate> ExtraCaCertificates;
    // The longest silence of one request before it fails.
    int RequestTimeoutMs = 10000;
    // The largest answer accepted.
    qint64 MaxReplyBytes = 4 * 1024 * 1024;
    int PassIntervalMs = 100;

    // The CA certificates of the PEM file named by KONFEX_QIVNEXT_CA_FILE; none when unset.
    static QList<QSslCertificate> CaFromEnvironment();
};

// What the progress display reads.
struct TQivNextProgress
{
    TTransferMode TransferMode = tmNone;
    QString Text;
};

class TQivNextClient : public QObject
{
    Q_OBJECT
public:
    // Outcome texts of the client's own (the service's are passed on as they come).
    static inline const QString ConnectionError = QStringLiteral("ConnectionError");
    static inline const QString MalformedReply = QStringLiteral("MalformedReply");

    explicit TQivNextClient(TQivNextClientOptions _Options = {}, QObject *_Parent = nullptr);
    ~TQivNextClient() override;

    // Starts a task, replacing the one in hand.
    void Open(const TQivNextClientJob &_Job);
    // Drops the task; the worker logs out.
    void Close();
    // The outcome text of the last task, cleared by reading it; empty or "null" for success.
    QString GetErrorMessage();
    TQivNextConnectionParameters GetConnectionParameters() const;
    // Hands the last device list over; the client keeps none.
    QList<TDevice> GetDeviceList();
    TQivNextClientTodoType Todo() const;
    TQivNextStatus Status() const;
    bool Active() const;
    TQivNextProgress Progress() const;
    // Stops the worker (logging out first when a session is open) and waits for it.
    void DoBeforeDestroy();
    // Trusts _Certificates too, besides the options' own, for this client's requests from now
    // on (an in-process directory with a CA of its own, such as the demo's). Nothing else in
    // the process, and no store, learns of them.
    void AddCaCertificates(const QList<QSslCertificate> &_Certificates);

    static QString StatusName(TQivNextStatus _Status);

signals:
    // A task ended (emitted on the worker thread, after its results are in place).
    void TaskFinished();

private:
    void Execute();
    void Pass();
    // Whether the worker's task is still the current one.
    bool Current() const;
    void SetStatus(TQivNextStatus _Status);
    void SetProgress(TTransferMode _Mode, const QString &_Text);
    void Login(const TQivNextClientJob &_Job);
    void Logout();
    void GetDeviceListFromServer(const TQivNextClientJob &_Job);
    void GetKonfexIdentifierFromServer(const TQivNextClientJob &_Job);
    void FinalizeTodo(const QString &_ErrorMessage, const std::function<void()> &_Callback);
    void Deactivate();
    QString ProgressText(const QString &_Text) const;
    // POSTs _Body to _Path of the session's host; the HTTP status code, 0 on a transport failure.
    int Post(const QString &_Path, const QByteArray &_Body, QByteArray &_Response);

    const TQivNextClientOptions m_Options;
    // A plain thread, so that its join orders the worker's last steps before the destructor
    // for every observer (the thread checker too); Qt adopts it for the worker's event loop.
    std::thread m_Thread;
    // The worker's own.
    QNetworkAccessManager *m_HTTPConnection = nullptr;
    QString m_SessionId;
    QString m_SessionHost;
    int m_SessionPort = 0;
    quint64 m_WorkGeneration = 0;
    // The extra CA certificates of the connections the manager holds.
    QList<QSslCertificate> m_UsedCaCertificates;

    std::atomic<bool> m_DoTerminate { false };
    mutable std::mutex m_CriticalSection;
    std::condition_variable m_Wake;
    // Under m_CriticalSection.
    quint64 m_Generation = 0;
    TQivNextStatus m_Status = nsDisconnected;
    bool m_Active = false;
    TQivNextClientJob m_QivNextClientJob;
    TQivNextClientTodoType m_Todo = tdNothing;
    QString m_ErrorMessage;
    QString m_DeviceListHash;
    QList<TDevice> m_DeviceList;
    TQivNextConnectionParameters m_ConnectionParameters;
    TQivNextProgress m_Progress;
    QString m_ConnectingText;
    QString m_InitializeText;
    // Trusted besides the system's store: the options' and those added since.
    QList<QSslCertificate> m_ExtraCaCertificates;
};
