#pragma once

// Select results for the model tests, made from the simulated module's own record lines, so
// a test reads exactly what the module would send (line feeds removed, as the request engine
// hands them over).
#include "SimDefaultModule.h"
#include "SimModule.h"
#include "SimTables.h"

#include <QList>
#include <QString>

namespace KonfexTest {

class TSelectResultMaker
{
public:
    TSelectResultMaker()
        : m_Tables(m_Module)
    { }

    // The record's line as a select returns it (no line end).
    QString Line(const QString &_Table, const TSimRecord &_Record) const
    {
        return m_Tables.RecordLine(_Table, _Record);
    }
    // Every record's line, each ended by CR.
    QString Result(const QString &_Table, const QList<TSimRecord> &_Records) const
    {
        QString text;
        for (const TSimRecord &record : _Records)
            text += Line(_Table, record) + QLatin1Char('\r');
        return text;
    }

private:
    TSimModule m_Module;
    TSimTables m_Tables;
};

} // namespace KonfexTest
