#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <mutex>
#include <stdexcept>

// Raised when a text constant is looked up that no language defines.
class ELocalizationError : public std::runtime_error
{
public:
    explicit ELocalizationError(const QString &_Name);
    QString Name() const { return m_Name; }

private:
    QString m_Name;
};

// One language the program can show its texts in.
struct TLanguageInfo
{
    int Id = 0;
    QString Name;
    QString FileName;
};

// The program's translated texts. Every text shown to the user is a named constant,
// looked up by name without regard to case. Hungarian is the default language: its file
// is built into the program, so its texts are there even without the "Localization"
// folder; a Hungarian file in the folder replaces the built-in one. Other languages come
// from the folder's "*.lng" files, and a constant a translation lacks shows its
// Hungarian text.
//
// Worker threads read texts while the main thread may switch the language: the loaded
// languages and the choice among them form an immutable snapshot, which a switch
// replaces as a whole; a lookup holds a lock only while it copies the snapshot pointer,
// so neither side can keep the other waiting.
class TLocalizer
{
public:
    // The identifier under which the built-in (Hungarian) texts stand.
    static constexpr int DefaultLanguageId = 17418;

    // Starts with the built-in Hungarian texts only; Load adds the folder's languages.
    TLocalizer();
    ~TLocalizer();
    TLocalizer(const TLocalizer &) = delete;
    TLocalizer &operator=(const TLocalizer &) = delete;

    // The instance the whole program reads its texts from.
    static TLocalizer &Instance();

    // The "Localization" folder beside the executable, or the folder named by the
    // environment variable KONFEX_LOCALIZATION_DIR when that is set.
    static QString DefaultFolder();

    // Reads every "*.lng" file of the folder (a missing folder leaves the built-in
    // Hungarian alone). The current language stays when the folder still has it,
    // otherwise the default one becomes current.
    void Load(const QString &_Folder);

    // Every language available, the default one included, ordered by file name.
    QList<TLanguageInfo> Languages() const;

    // The language the environment asks for, as the two letters of a language file's name
    // ("hu", "en"): the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set, in
    // lower case; empty for none, "C" or "POSIX".
    static QString EnvironmentLanguage();
    // The identifier of the language whose file is named _Code + ".lng" (the built-in texts
    // are "hu"); 0 when no loaded language has that name.
    int LanguageIdOf(const QString &_Code) const;

    // Switches to the language; an unknown identifier selects the default language
    // and gives false.
    bool SetLanguage(int _Id);
    int LanguageId() const;

    // The text of the constant in the current language (the Hungarian text when the
    // current language lacks it). Throws ELocalizationError when no language has it.
    QString Text(QStringView _Name) const;
    // As Text, but gives _Fallback instead of throwing.
    QString TextOr(QStringView _Name, const QString &_Fallback) const;
    bool HasText(QStringView _Name) const;

private:
    struct TLanguage;
    struct TState;
    using TLanguagePtr = std::shared_ptr<const TLanguage>;
    using TStatePtr = std::shared_ptr<const TState>;

    static TLanguagePtr ParseFile(const QString &_FileName);
    static TLanguagePtr ParseText(const QByteArray &_Data, const QString &_FileName);
    TStatePtr State() const;
    void Publish(TStatePtr _State);
    bool Find(QStringView _Name, QString &_Text) const;

    TLanguagePtr m_BuiltIn;
    std::mutex m_WriteLock; // one switch or load at a time
    mutable std::mutex m_StateLock; // guards only the pointer below
    TStatePtr m_State;
};

// The current text of a constant, for short calls in code (throws like Text).
QString Tr(const char *_Name);
