// konfex-cli status and events: the module's status list, and its event list read once or
// followed until the user interrupts (Ctrl+C switches the module's reports off before the
// tool disconnects).
#include "CliApp.h"

#include "Cli/CliSession.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/StatusAndDebugDM.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextStream>

#include <csignal>

namespace {

// Set by Interrupted and polled by the follow loop in Events. A volatile std::sig_atomic_t is the
// type a signal handler may write and normal code may read without other locking; Events clears it
// before installing the handler.
volatile std::sig_atomic_t s_Interrupted = 0;

// Installed for SIGINT and SIGTERM only while Events runs. It only raises the flag, so the
// module's reports are switched off in normal code after the loop, not inside the handler.
extern "C" void Interrupted(int)
{
    s_Interrupted = 1;
}

// Builds one tab-separated line: TIMESTAMP, UID, CID_CODE, NAME, then one character per
// ChannelFields entry in that order. left(1) keeps a channel's first character and
// rightJustified(1) turns an empty text into a space, so each channel takes exactly one column;
// texts "OK", "" and "Fail" give "O F".
QString EventLine(const TMemData &_Events, int _Row)
{
    QString channels;
    for (const QString &field : TdmStatusAndDebug::ChannelFields())
        channels += _Events.RowText(_Row, field).left(1).rightJustified(1, u' ');
    return QStringList { _Events.RowText(_Row, QStringLiteral("TIMESTAMP")),
        _Events.RowText(_Row, QStringLiteral("UID")), _Events.RowText(_Row, QStringLiteral("CID_CODE")),
        _Events.RowText(_Row, QStringLiteral("NAME")), channels }
        .join(u'\t');
}

} // namespace

// Only status takes --format, and only events takes --follow and --last; any other argument, a
// bare word included, is reported as an unknown option. The first error returns false with
// _Message set. Fields not named keep what the caller put in _Request, and a repeated option
// overrides the earlier one.
bool TCliApp::ParseMonitor(
    const QString &_Command, const QStringList &_Arguments, TMonitorRequest &_Request, QString &_Message)
{
    for (qsizetype i = 0; i < _Arguments.size(); ++i) {
        const QString &argument = _Arguments.at(i);
        if (_Command == QLatin1String("status") && argument == QLatin1String("--format")) {
            // value() gives an empty string when --format is the last argument, so that case fails
            // the check below.
            const QString value = _Arguments.value(++i);
            if (value != QLatin1String("json") && value != QLatin1String("text")) {
                _Message = QStringLiteral("--format needs json or text");
                return false;
            }
            _Request.Json = value == QLatin1String("json");
        } else if (_Command == QLatin1String("events") && argument == QLatin1String("--follow")) {
            _Request.Follow = true;
        } else if (_Command == QLatin1String("events") && argument == QLatin1String("--last")) {
            const QString value = _Arguments.value(++i);
            bool number = false;
            // "all" is accepted first, in any letter case. Otherwise the value must parse as an
            // int of 0 or more and is stored in canonical form: "007" becomes "7", while "-1" and
            // "ten" are refused.
            const int count = value.toInt(&number);
            if (value.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
                _Request.Last = QStringLiteral("all");
            } else if (number && count >= 0) {
                _Request.Last = QString::number(count);
            } else {
                _Message = QStringLiteral("--last needs a number or all");
                return false;
            }
        } else {
            _Message = QStringLiteral("%1: unknown option %2").arg(_Command, argument);
            return false;
        }
    }
    return true;
}

int TCliApp::Status(TCliSession &_Session, const TMonitorRequest &_Request)
{
    TdmStatusAndDebug &model = _Session.StatusAndDebug();
    if (!model.GetStatus() || !_Session.WaitForEngine({}, 120000))
        return Fail(ecOperation, QStringLiteral("the status could not be read"));
    EndProgress();
    const TMemData &list = model.mdModuleStatus2();
    const TMemData &groups = model.mdModuleStatus2Groups();
    if (_Request.Json) {
        QJsonArray items;
        for (int row = 0; row < list.RecordCount(); ++row) {
            items.append(QJsonObject {
                { QStringLiteral("group"), list.RowValue(row, QStringLiteral("GROUP.INDEX")).toInt() },
                { QStringLiteral("key"), list.RowText(row, QStringLiteral("ITEM.KEY")) },
                { QStringLiteral("caption"), list.RowText(row, QStringLiteral("ITEM.CAPTION")) },
                { QStringLiteral("value"), list.RowText(row, QStringLiteral("ITEM.VALUE")) },
                { QStringLiteral("text"), list.RowText(row, QStringLiteral("ITEM.VALUE.TEXT")) } });
        }
        m_Out << QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Indented));
        return ecOk;
    }
    // A [caption] header is printed whenever GROUP.INDEX differs from the previous row's, so rows
    // are expected to arrive grouped. Because group starts at 0, leading group-0 rows get no
    // header. Groups 0, 2, 2, 1 print the group-0 item, a blank line and the header of 2, two
    // items, then the header of 1. A group with no matching VALUE row in the groups list is shown
    // by its number.
    int group = 0;
    for (int row = 0; row < list.RecordCount(); ++row) {
        const int rowGroup = list.RowValue(row, QStringLiteral("GROUP.INDEX")).toInt();
        if (rowGroup != group) {
            group = rowGroup;
            const int groupRow = groups.FindRow({ QStringLiteral("VALUE") }, { group });
            m_Out << (row > 0 ? "\n" : "") << "["
                  << (groupRow >= 0 ? groups.RowText(groupRow, QStringLiteral("CAPTION"))
                                    : QString::number(group))
                  << "]\n";
        }
        m_Out << list.RowText(row, QStringLiteral("ITEM.CAPTION")) << " ("
              << list.RowText(row, QStringLiteral("ITEM.KEY"))
              << "): " << list.RowText(row, QStringLiteral("ITEM.VALUE.TEXT")) << "\n";
    }
    return ecOk;
}

int TCliApp::Events(TCliSession &_Session, const TMonitorRequest &_Request)
{
    TdmStatusAndDebug &model = _Session.StatusAndDebug();
    const TMemData &events = model.mdEvents();
    s_Interrupted = 0;
    const auto previous = std::signal(SIGINT, Interrupted);
    const auto previousTerm = std::signal(SIGTERM, Interrupted);

    model.SetFollowEventsCount(_Request.Last);
    model.FollowEvents();
    // read needs both a successful wait and the model reporting Following. When it is false, rows
    // already in the list are still printed and the follow loop is skipped.
    const bool read = _Session.WaitForEngine({}, 600000) && model.Following();
    EndProgress();
    // printNew rescans the whole list each time and prints only UIDs not yet in shown. Each event
    // therefore appears once, in list order, however often the list is scanned.
    QSet<QString> shown;
    const auto printNew = [&] {
        for (int row = 0; row < events.RecordCount(); ++row) {
            const QString uid = events.RowText(row, QStringLiteral("UID"));
            if (shown.contains(uid))
                continue;
            shown.insert(uid);
            m_Out << EventLine(events, row) << "\n";
        }
        m_Out.flush();
    };
    printNew();
    if (read && _Request.Follow) {
        while (s_Interrupted == 0) {
            // Up to 50 ms of Qt event processing lets the model take in new events between scans.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            printNew();
        }
    }
    // The module stops reporting before the tool goes.
    model.StopFollowEvents();
    // The result of this wait is ignored: the exit code depends only on read.
    _Session.WaitForEngine({}, 30000);
    std::signal(SIGINT, previous);
    std::signal(SIGTERM, previousTerm);
    return read ? ecOk : Fail(ecOperation, QStringLiteral("the events could not be read"));
}
