#pragma once

// The main data module with the event-table models wired to it, as the program's module session
// creates them, without a module: for the tests of the templates, channels, voices, operators
// and protected settings. The session's connection manager is never started and the main data
// module is not connected to it; a test that needs the module gives it a connection itself.
#include "Common/Localizer.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "EventTableRows.h"
#include "LogCapture.h"
#include "QStringPrinter.h"
#include "SessionOptions.h"
#include "SimDefaultTables.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace KonfexTest {

class EventModelsFixture : public ::testing::Test
{
protected:
    EventModelsFixture()
    {
        // No language files: the built-in Hungarian texts.
        m_Session = std::make_unique<TModuleSession>(SessionOptions(m_Root.path(), &m_Localizer));
        m_Main = &m_Session->Main();
        m_Models = &m_Session->Models();
        m_Main->SetConnection(nullptr);
        m_Main->Localize();
        m_Models->Localize();
        m_Main->DoAfterCreated();
        QObject::connect(
            m_Main, &TdmMain::MessageRequested, [this](TMessageType _Type, const QString &_Text) {
                m_Messages << QStringLiteral("%1:%2").arg(_Type).arg(_Text);
            });
        QObject::connect(&m_Models->dmVoiceCaptions(), &TdmVoiceCaptions::MessageRequested,
            [this](TMessageType _Type, const QString &_Text) {
                m_Messages << QStringLiteral("%1:%2").arg(_Type).arg(_Text);
            });
    }

    TdmMain &Main() const { return *m_Main; }
    TEventModels &Models() const { return *m_Models; }
    TMemField &Property(const char *_Key) const { return m_Main->Property(QString::fromLatin1(_Key)); }
    TMemField &Setting(const char *_Name) const { return m_Main->Setting(QString::fromLatin1(_Name)); }

    // Sets module properties as an editor does: edit, set, post.
    void SetProperties(std::initializer_list<std::pair<const char *, QString>> _Values)
    {
        TMemData &properties = m_Main->mdModuleProperties();
        if (properties.State() == TMemData::dsBrowse)
            properties.Edit();
        for (const auto &[key, value] : _Values)
            Property(key).SetAsString(value);
        properties.Post();
    }

    // The module's default content, read into the three event tables.
    void FillDefaultEvents()
    {
        m_Models->dmInEvents().Fill(m_Rows.Result(QStringLiteral("INEV"), TSimDefaultTables::InputEvents()));
        m_Models->dmServiceEvents().Fill(
            m_Rows.Result(QStringLiteral("SRVEV"), TSimDefaultTables::ServiceEvents()));
        m_Models->dmUevCfg().Fill(m_Rows.Result(QStringLiteral("UEVCFG"), TSimDefaultTables::SmsCommands()));
    }

    static int StatusOf(const TMemData &_Table, int _Row)
    {
        return _Table.RowValue(_Row, RecordFields::Status).toInt();
    }

    TLogCapture m_Log;
    QTemporaryDir m_Root;
    TLocalizer m_Localizer;
    std::unique_ptr<TModuleSession> m_Session;
    TdmMain *m_Main = nullptr;
    TEventModels *m_Models = nullptr;
    TSelectResultMaker m_Rows;
    QStringList m_Messages;
};

} // namespace KonfexTest
