#pragma once

// The default content of the simulated module's record tables: what a module in service
// for a few weeks holds. Three notification templates, six inputs with their alarm and
// recovery events, one service event per service event type (plus recoveries of the
// supply, GSM and network faults), five SMS commands, three protected settings, fifteen
// voice slots, a few hundred events in the event list (its older entries already pushed
// out, so the indexes start high), a debug log and one stale modem update offer. Some
// tables have gaps in their indexes, as deleted records leave them.
//
// The content is fixed (no clock, no randomness), so tests can rely on it.
#include "SimTable.h"

#include <QList>

class TSimTables;

class TSimDefaultTables
{
public:
    static constexpr int EventCount = 300;
    static constexpr int FirstEventIndex = 700;
    static constexpr int DebugLogCount = 120;
    // The first event's time, seconds since 1970 (2026-11-01 00:00 UTC).
    static constexpr qint64 FirstEventTime = 1793491200;

    // Replaces the content of every table but CFG (which shows the properties).
    static void Fill(TSimTables &_Tables);

    static QList<TSimRecord> Templates();
    static QList<TSimRecord> Inputs();
    static QList<TSimRecord> InputEvents();
    static QList<TSimRecord> ServiceEvents();
    static QList<TSimRecord> SmsCommands();
    static QList<TSimRecord> ProtectedSettings();
    static QList<TSimRecord> VoiceSlots();
    static QList<TSimRecord> Events();
    static QList<TSimRecord> DebugLog();
    static QList<TSimRecord> ModemUpdates();
};
