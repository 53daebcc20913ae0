/*
 * Loads the program's texts from language files, each with a [Language] section giving ID and Name
 * and a [Constants] section of Name=Text entries, and answers lookups by name in the current
 * language, falling back to the default language. All lookup data sits in one TState snapshot
 * behind a shared pointer. Readers copy that pointer under m_StateLock and then read without a
 * lock, while Load and SetLanguage, serialised by m_WriteLock, build a new snapshot and Publish
 * it. A built-in Hungarian file, parsed in the constructor, stands in when the folder has no
 * default-language file. Text and Tr throw ELocalizationError for a name that neither language
 * holds.
 */
#include "Localizer.h"

#include "LogType.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <mutex>

// A language as read from its file; never changed after loading, so readers on any
// thread may hold it while the language is switched.
struct TLocalizer::TLanguage
{
    // Stays 0 until an ID line sets a positive number; ParseText drops a language whose Id is
    // still 0.
    int Id = 0;
    QString Name;
    QString FileName;
    QHash<QString, QString> Texts; // by case-folded name
};

// What a lookup needs, replaced as a whole by a language switch or a reload.
struct TLocalizer::TState
{
    QList<TLanguagePtr> Languages; // ordered by file name
    TLanguagePtr Default; // Hungarian: the folder's file, else the built-in one
    TLanguagePtr Current;
};

namespace {

const QString c_BuiltInFile = QStringLiteral(":/Localization/hu.lng");

QString LoadSender()
{
    return QStringLiteral("Load (Localizer)");
}

void WarnLine(const QString &_FileName, int _Line, const QString &_Reason)
{
    Log(ltWarning, LoadSender(),
        QStringLiteral("%1, line %2: %3 - line skipped").arg(_FileName).arg(_Line).arg(_Reason));
}

// Resolves the escapes of a value; false on an unknown escape or a lone backslash at the
// end, which would otherwise silently change the text.
bool Unescape(QStringView _Raw, QString &_Text)
{
    // ParseText trims the raw value, so "\s" is the way to keep a blank at either end: "\sOK"
    // gives " OK".
    _Text.clear();
    _Text.reserve(_Raw.size());
    for (qsizetype i = 0; i < _Raw.size(); ++i) {
        const QChar c = _Raw[i];
        if (c != u'\\') {
            _Text += c;
            continue;
        }
        if (++i == _Raw.size())
            return false;
        switch (_Raw[i].unicode()) {
        case u'n':
            _Text += u'\n';
            break;
        case u't':
            _Text += u'\t';
            break;
        case u's':
            _Text += u' ';
            break;
        case u'\\':
            _Text += u'\\';
            break;
        default:
            return false;
        }
    }
    return true;
}

bool HasBlank(QStringView _Text)
{
    for (const QChar c : _Text)
        if (c.isSpace())
            return true;
    return false;
}

QString FoldName(QStringView _Name)
{
    // Case folding makes "Save", "SAVE" and "save" one key, both when storing a text and when
    // looking it up.
    return _Name.toString().toCaseFolded();
}

} // namespace

ELocalizationError::ELocalizationError(const QString &_Name)
    : std::runtime_error(QStringLiteral("Text constant \"%1\" not found").arg(_Name).toStdString())
    , m_Name(_Name)
{ }

TLocalizer::TLocalizer()
{
    // The built-in file is a Qt resource, so it is read once here and kept as m_BuiltIn for every
    // later Load.
    m_BuiltIn = ParseFile(c_BuiltInFile);
    if (!m_BuiltIn) {
        // Only a broken build gets here; keep an empty default so lookups still work.
        auto empty = std::make_shared<TLanguage>();
        empty->Id = DefaultLanguageId;
        empty->Name = QStringLiteral("Magyar");
        empty->FileName = c_BuiltInFile;
        m_BuiltIn = empty;
        Log(ltError, QStringLiteral("Create (Localizer)"), QStringLiteral("The built-in texts are missing"));
    }
    // Until Load runs, the built-in language is the only language, and it is both the default and
    // the current one.
    m_State = std::make_shared<TState>(TState { { m_BuiltIn }, m_BuiltIn, m_BuiltIn });
}

TLocalizer::~TLocalizer() = default;

TLocalizer &TLocalizer::Instance()
{
    // Created on the first call; C++ makes that first construction thread-safe.
    static TLocalizer s_Instance;
    return s_Instance;
}

QString TLocalizer::DefaultFolder()
{
    // A non-empty KONFEX_LOCALIZATION_DIR overrides the folder beside the executable.
    const QString folder = qEnvironmentVariable("KONFEX_LOCALIZATION_DIR");
    if (!folder.isEmpty())
        return folder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Localization");
}

TLocalizer::TStatePtr TLocalizer::State() const
{
    // Returns a copy of the pointer, so the caller's snapshot stays alive and unchanged even if
    // Publish replaces m_State right afterwards.
    std::lock_guard lock(m_StateLock);
    return m_State;
}

void TLocalizer::Publish(TStatePtr _State)
{
    std::lock_guard lock(m_StateLock);
    m_State.swap(_State);
    // The previous snapshot is released after the lock, in _State's destructor.
}

void TLocalizer::Load(const QString &_Folder)
{
    QList<TLanguagePtr> languages;
    TLanguagePtr folderDefault;
    // The files are sorted by name, so when two files give the same ID, the one whose name sorts
    // first is kept.
    const QFileInfoList files
        = QDir(_Folder).entryInfoList({ QStringLiteral("*.lng") }, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &file : files) {
        TLanguagePtr language = ParseFile(file.filePath());
        if (!language)
            continue;
        const auto same = std::find_if(languages.cbegin(), languages.cend(),
            [&](const TLanguagePtr &_Other) { return _Other->Id == language->Id; });
        if (same != languages.cend()) {
            Log(ltWarning, LoadSender(),
                QStringLiteral("Language #%1 is defined by both %2 and %3; %3 ignored")
                    .arg(language->Id)
                    .arg((*same)->FileName, language->FileName));
            continue;
        }
        if (language->Id == DefaultLanguageId)
            folderDefault = language;
        languages.append(language);
    }
    // With no default-language file in the folder, the built-in language is put first, so Default
    // is always one of Languages.
    if (!folderDefault) {
        folderDefault = m_BuiltIn;
        languages.prepend(m_BuiltIn);
    }

    int current = 0;
    bool kept = false;
    {
        // Reading Current and publishing the new state under m_WriteLock keeps a concurrent
        // SetLanguage from being lost in between.
        std::lock_guard lock(m_WriteLock);
        current = State()->Current->Id;
        TLanguagePtr chosen = folderDefault;
        // The current language is kept by its ID in the new set. If it was 3 and no file now gives
        // ID 3, the default becomes current and the warning below is logged.
        for (const TLanguagePtr &language : std::as_const(languages))
            if (language->Id == current) {
                chosen = language;
                kept = true;
            }
        Publish(std::make_shared<TState>(TState { languages, folderDefault, chosen }));
    }
    Log(ltInfo, LoadSender(), QStringLiteral("%1 language(s) from %2").arg(languages.size()).arg(_Folder));
    if (!kept)
        Log(ltWarning, LoadSender(),
            QStringLiteral("Language #%1 is gone, the default language is used").arg(current));
}

QString TLocalizer::EnvironmentLanguage()
{
    // The first non-empty variable decides, in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG; "C"
    // and "POSIX" mean no preference and give an empty code.
    for (const char *variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        // LANGUAGE may list several, "hu:en"; the first counts.
        const QString value = qEnvironmentVariable(variable).section(u':', 0, 0).trimmed();
        if (value.isEmpty())
            continue;
        if (value == QLatin1String("C") || value.startsWith(QLatin1String("C."))
            || value == QLatin1String("POSIX"))
            return {};
        // Strips territory, encoding and modifier: "hu_HU.UTF-8" gives "hu", and "sr@latin" gives
        // "sr".
        return value.section(u'_', 0, 0).section(u'.', 0, 0).section(u'@', 0, 0).toLower();
    }
    return {};
}

int TLocalizer::LanguageIdOf(const QString &_Code) const
{
    if (_Code.isEmpty())
        return 0;
    for (const TLanguagePtr &language : State()->Languages) {
        // A code matches a file's name without its folder and extension, so "HU" finds
        // ".../hu.lng"; 0 means that nothing matched.
        if (QFileInfo(language->FileName).completeBaseName().compare(_Code, Qt::CaseInsensitive) == 0)
            return language->Id;
    }
    return 0;
}

QList<TLanguageInfo> TLocalizer::Languages() const
{
    QList<TLanguageInfo> result;
    for (const TLanguagePtr &language : State()->Languages)
        result.append({ language->Id, language->Name, language->FileName });
    return result;
}

bool TLocalizer::SetLanguage(int _Id)
{
    bool found = false;
    {
        std::lock_guard lock(m_WriteLock);
        const TStatePtr state = State();
        // An unknown ID selects the default language and makes the call return false, instead of
        // leaving the current language in place.
        TLanguagePtr chosen = state->Default;
        for (const TLanguagePtr &language : state->Languages)
            if (language->Id == _Id) {
                chosen = language;
                found = true;
            }
        // No new snapshot is published when the chosen language is already the current one.
        if (chosen != state->Current)
            Publish(std::make_shared<TState>(TState { state->Languages, state->Default, chosen }));
    }
    if (!found)
        Log(ltWarning, QStringLiteral("SetLanguage (Localizer)"),
            QStringLiteral("Language #%1 not found, the default language is used").arg(_Id));
    return found;
}

int TLocalizer::LanguageId() const
{
    return State()->Current->Id;
}

bool TLocalizer::Find(QStringView _Name, QString &_Text) const
{
    const QString key = FoldName(_Name);
    // Both lookups use one snapshot, so a language switch between them cannot mix the old and the
    // new language.
    const TStatePtr state = State();
    auto it = state->Current->Texts.constFind(key);
    if (it == state->Current->Texts.cend()) {
        it = state->Default->Texts.constFind(key);
        if (it == state->Default->Texts.cend())
            return false;
    }
    _Text = *it;
    return true;
}

QString TLocalizer::Text(QStringView _Name) const
{
    QString text;
    if (!Find(_Name, text))
        throw ELocalizationError(_Name.toString());
    return text;
}

QString TLocalizer::TextOr(QStringView _Name, const QString &_Fallback) const
{
    QString text;
    return Find(_Name, text) ? text : _Fallback;
}

bool TLocalizer::HasText(QStringView _Name) const
{
    QString text;
    return Find(_Name, text);
}

TLocalizer::TLanguagePtr TLocalizer::ParseFile(const QString &_FileName)
{
    QFile file(_FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Log(ltError, LoadSender(), QStringLiteral("Cannot read %1: %2").arg(_FileName, file.errorString()));
        return nullptr;
    }
    return ParseText(file.readAll(), _FileName);
}

TLocalizer::TLanguagePtr TLocalizer::ParseText(const QByteArray &_Data, const QString &_FileName)
{
    enum class TSection { None, Language, Constants, Unknown };

    auto language = std::make_shared<TLanguage>();
    language->FileName = _FileName;
    TSection section = TSection::None;
    QString text = QString::fromUtf8(_Data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Each line is trimmed below, which also removes the "\r" of a file with CRLF line breaks.
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = int(i + 1);
        const QStringView line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // A "[" without a closing "]" gives an empty name, which is treated as an unknown
            // section.
            const QStringView name
                = line.endsWith(u']') ? line.mid(1, line.size() - 2).trimmed() : QStringView();
            if (name.compare(u"Language", Qt::CaseInsensitive) == 0) {
                section = TSection::Language;
            } else if (name.compare(u"Constants", Qt::CaseInsensitive) == 0) {
                section = TSection::Constants;
            } else {
                // The entries below an unknown header are not ours; one warning covers them.
                section = TSection::Unknown;
                WarnLine(_FileName, lineNo, QStringLiteral("unknown section %1").arg(line));
            }
            continue;
        }
        if (section == TSection::Unknown)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // eq > 0 rejects both a line without "=" and a line starting with it, whose key would be
        // empty.
        const QStringView key = eq > 0 ? line.left(eq).trimmed() : QStringView();
        if (key.isEmpty() || HasBlank(key)) {
            WarnLine(_FileName, lineNo, QStringLiteral("not a Name=Text entry"));
            continue;
        }
        QString value;
        // The value is unescaped before the section is looked at, so a bad escape is reported even
        // inside [Language].
        if (!Unescape(line.mid(eq + 1).trimmed(), value)) {
            WarnLine(_FileName, lineNo, QStringLiteral("invalid escape in the text of %1").arg(key));
            continue;
        }
        if (section == TSection::None) {
            WarnLine(_FileName, lineNo, QStringLiteral("entry outside a section"));
        } else if (section == TSection::Constants) {
            const QString folded = FoldName(key);
            if (language->Texts.contains(folded))
                Log(ltWarning, LoadSender(),
                    QStringLiteral("%1, line %2: %3 defined again, the later text is used")
                        .arg(_FileName)
                        .arg(lineNo)
                        .arg(key));
            language->Texts.insert(folded, value);
        } else if (key.compare(u"ID", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int id = value.toInt(&ok);
            // Only a positive ID is taken; zero or a negative number leaves the earlier value in
            // place.
            if (ok && id > 0)
                language->Id = id;
            else
                WarnLine(_FileName, lineNo, QStringLiteral("invalid language identifier %1").arg(value));
        } else if (key.compare(u"Name", Qt::CaseInsensitive) == 0) {
            language->Name = value;
        } else {
            WarnLine(_FileName, lineNo, QStringLiteral("unknown key %1").arg(key));
        }
    }
    // A file without a usable ID is dropped as a whole, so Load never receives a language with ID
    // 0.
    if (language->Id == 0) {
        Log(ltWarning, LoadSender(),
            QStringLiteral("%1 has no language identifier; file ignored").arg(_FileName));
        return nullptr;
    }
    // Without a Name line, the file's base name, such as "hu" for "hu.lng", serves as the language
    // name.
    if (language->Name.isEmpty())
        language->Name = QFileInfo(_FileName).completeBaseName();
    return language;
}

QString Tr(const char *_Name)
{
    // Throws ELocalizationError when neither the current nor the default language defines the
    // name; TextOr on the instance gives a fallback instead.
    return TLocalizer::Instance().Text(QString::fromLatin1(_Name));
}
