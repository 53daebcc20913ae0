#pragma once

// Where the information slot hands what the module sends unasked: the status and debug model.
// Each function runs on the main thread; one that is not set drops its messages.
#include <QDateTime>
#include <QString>

#include <functional>

struct TInformationTarget
{
    // A status tag ("STATE") and the text after its ":".
    std::function<void(const QString &_Tag, const QString &_Information)> ReceiveModuleStatusInformation;
    // A debug tag ("DEBUG", "MSG", "GSMA"): _Unlimited off, _Type -1 and no arrival time for
    // what arrives on the information channel.
    std::function<void(const QString &_Tag, const QString &_Information, bool _Unlimited, int _Type,
        const QDateTime &_Arrival)>
        ReceiveDebugInformation;
    // An event-list change ("DBEV").
    std::function<void(const QString &_Tag, const QString &_Information)> ReceiveEvents;
};
