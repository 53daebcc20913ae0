// The rules of a module password change, as the password dialog and the command line apply
// them: which characters an entry refuses (the current password may hold a question mark),
// the length of four to eight, and the order in which the whole change is refused.
#include "DataModules/PasswordChange.h"

#include <gtest/gtest.h>

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

} // namespace

TEST(PasswordRules, AnEntryIsRefusedForItsLengthOrACharacter)
{
    struct TCase
    {
        const char *Password;
        bool Current;
        const char *Refusal; // "" accepted
    };
    const TCase cases[] = {
        { "", false, "" },
        { "abc", false, "NewPasswordLengthError" },
        { "abcd", false, "" },
        { "abcdefgh", false, "" },
        { "abcdefghi", false, "NewPasswordLengthError" },
        { "ab?d", false, "InvalidCharacters" },
        { "ab?d", true, "" },
        { "a'bcd", true, "InvalidCharacters" },
        { "abc=1", false, "InvalidCharacters" },
        { "ab,cd", true, "InvalidCharacters" },
        { "ab\"cd", false, "InvalidCharacters" },
        { "ab^cd", false, "InvalidCharacters" },
        // A line break would end the module's command and start another.
        { "ab\ncd", true, "InvalidCharacters" },
        { "ab\rcd", false, "InvalidCharacters" },
        { "árvíztű", false, "" },
        { "1234 56", false, "" },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Password) + (c.Current ? " (current)" : " (new)"));
        EXPECT_EQ(PasswordRules::CheckEntry(S(c.Password), c.Current), S(c.Refusal));
    }
    for (const QChar character : PasswordRules::RefusedCharacters())
        EXPECT_TRUE(PasswordRules::IsRefusedCharacter(character, false)) << QString(character).toStdString();
}

TEST(PasswordRules, TheWholeChangeIsRefusedByItsFirstFault)
{
    struct TCase
    {
        const char *Current, *New, *Confirmation;
        const char *Refusal;
    };
    const TCase cases[] = {
        { "", "", "", "CurrentPasswordRequired" },
        { "", "abcd", "abcd", "CurrentPasswordRequired" },
        { "1234", "", "abcd", "NewPasswordRequired" },
        { "1234", "abcd", "", "NewPasswordRequired" },
        { "123", "abcd", "abcd", "NewPasswordLengthError" },
        { "1234", "abc", "abc", "NewPasswordLengthError" },
        { "1234", "abcd", "abce", "NewPasswordsDifferrents" },
        { "1234", "abcd", "ABCD", "NewPasswordsDifferrents" },
        { "1234", "ab|d", "ab|d", "InvalidCharacters" },
        { "12?4", "abcd", "abcd", "" },
        { "1234", "abcd", "abcd", "" },
        { "1234", "1234", "1234", "" },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Current) + " / " + c.New + " / " + c.Confirmation);
        EXPECT_EQ(PasswordRules::CheckChange(S(c.Current), S(c.New), S(c.Confirmation)), S(c.Refusal));
    }
}
