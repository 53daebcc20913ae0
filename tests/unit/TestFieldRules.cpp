// The field rules on their own, over the property record's real fields: who may change a field
// (the module's lock, values it only reports, the rights a field or its display companion
// needs) and the rules that follow another field.
#include "DataModules/MemData.h"
#include "DataModules/ModuleProperties.h"
#include "QStringPrinter.h"
#include "DataModules/FieldRules.h"

#include <gtest/gtest.h>

namespace {

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

class FieldRuleTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ModuleProperties::CreateFields(m_Record);
        m_Record.Open();
        m_Record.Append();
        m_Record.Post();
        m_Context.Record = &m_Record;
    }

    QString Refusal(const char *_Field, int _Level)
    {
        TRuleContext context = m_Context;
        context.PrivilegeLevel = _Level;
        return TFieldRules::ModuleProperties().CanChange(S(_Field), context).Constant;
    }

    TMemData m_Record { S("mdModuleProperties") };
    TRuleContext m_Context;
};

TEST_F(FieldRuleTable, WhoMayChangeAField)
{
    const struct
    {
        const char *Field;
        int Level;
        const char *Refusal; // empty: may be changed
    } cases[] = {
        { "ARM:CFG.ATIM", plReadOnly, "" },
        { "GPRS:APN1.APN", plReadOnly, "FieldNeedsAdmin" },
        { "GPRS:APN1.APN", plAdmin, "" },
        // A module key takes the level of the companion the window edits.
        { "GPRS:APN1.PIN", plReadOnly, "FieldNeedsAdmin" },
        { "IPC:CFG.DID.HEX", plAdmin, "FieldNeedsSuperAdmin" },
        { "IPC:CFG.DID", plAdmin, "FieldNeedsSuperAdmin" },
        { "IPC:CFG.DID", plSuperAdmin, "" },
        { "IPC:CFG.SIAID", plAdmin, "FieldNeedsSuperAdmin" },
        // Shown, never typed: derived from another value, or only reported by the module.
        { "SYS:DATE.DLSUM", plSuperAdmin, "FieldReportedOnly" },
        { "FOTA:CFG.VER", plSuperAdmin, "FieldReportedOnly" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " at " + std::to_string(c.Level));
        ASSERT_NE(m_Record.FindField(S(c.Field)), nullptr);
        EXPECT_EQ(Refusal(c.Field, c.Level), S(c.Refusal));
    }

    // The professional line's fields (a module key through the companion the window edits)
    // are refused for a module of the base line.
    m_Context.ProVersion = false;
    for (const char *field : { "SYS:CONF.SMODE", "CAM2:CFG.URL", "APPID3:CFG.PW", "APPID1:CFG.PW.DISPLAY" })
        EXPECT_EQ(Refusal(field, plSuperAdmin), S("FieldNeedsProVersion")) << field;
    EXPECT_EQ(Refusal("ARM:CFG.ATIM", plSuperAdmin), QString());
    m_Context.ProVersion = true;

    // A field the module keeps locked is refused to everyone.
    m_Record.FieldByName(S("ARM:CFG.ATIM"))
        .SetTag(ModuleProperties::TagProperty + ModuleProperties::TagLocked);
    EXPECT_EQ(Refusal("ARM:CFG.ATIM", plSuperAdmin), S("FieldLockedByModule"));
}

TEST_F(FieldRuleTable, TheLifeSignalFollowsTheProtocolAndRefusalsNameKeyAndLimit)
{
    const TFieldRules &rules = TFieldRules::ModuleProperties();
    const QString lifeSignal = S("IPC2:CFG.LFQ.DISPLAY");
    const struct
    {
        const char *Protocol;
        const char *Value;
        bool Taken;
    } cases[] = {
        { "ZAX", "600", true },
        { "ZAX", "3600", false },
        { "SIA IP", "3600", true },
        { "SIA IP", "86401", false },
        { "SIA IP", "29", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Protocol) + " " + c.Value);
        m_Record.Edit();
        m_Record.FieldByName(S("IPC2:CFG.PROTO")).SetAsString(S(c.Protocol));
        m_Record.Post();
        const TRuleResult result = rules.Check(lifeSignal, S(c.Value), m_Context);
        EXPECT_EQ(result.Ok(), c.Taken);
        if (!c.Taken) {
            EXPECT_EQ(result.Constant, S("PropertyValueOutOfRange"));
            EXPECT_TRUE(result.Text.startsWith(lifeSignal + S(": "))) << result.Text.toStdString();
            EXPECT_TRUE(
                result.Text.endsWith(S(c.Protocol) == S("ZAX") ? S("(30 to 600)") : S("(30 to 86400)")))
                << result.Text.toStdString();
        }
    }
    // A text longer than its field is refused even where no rule of its own applies.
    EXPECT_EQ(rules.Check(S("IPC1:CFG.IP"), QString(36, u'1'), m_Context).Constant, S("ValueTooLong"));
    EXPECT_TRUE(rules.Check(S("IPC1:CFG.IP"), QString(35, u'1'), m_Context).Ok());
}

} // namespace
