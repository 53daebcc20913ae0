/*
 * Keeps a settings file as its list of text lines and edits those lines in place, so comments,
 * blank lines and unknown lines survive a rewrite. The constructor reads the file once. Every
 * lookup scans m_Lines through FindSection, SectionEnd and FindKey. Every change edits m_Lines and
 * then writes the whole list back with Save. A missing or unreadable file gives an empty list, and
 * the first write creates the file.
 */
#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool IsSectionLine(const QString &_Line, QString *_Name = nullptr)
{
    const QString trimmed = _Line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')) || !trimmed.endsWith(QLatin1Char(']')))
        return false;
    if (_Name)
        *_Name = trimmed.mid(1, trimmed.size() - 2).trimmed();
    return true;
}

// Splits "Key=Value"; false for comments and lines without "=".
bool SplitKeyLine(const QString &_Line, QString *_Key, QString *_Value)
{
    const QString trimmed = _Line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
        return false;
    // The key is cut at the first "=", so a value may itself contain "=": "A=b=c" gives key "A"
    // and value "b=c".
    const qsizetype eq = _Line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *_Key = _Line.left(eq).trimmed();
    if (_Value)
        *_Value = _Line.mid(eq + 1).trimmed();
    return true;
}

} // namespace

TIniFile::TIniFile(const QString &_FileName)
    : m_FileName(_FileName)
{
    Load();
}

bool TIniFile::Exists() const
{
    return QFileInfo::exists(m_FileName);
}

void TIniFile::Load()
{
    m_Lines.clear();
    QFile file(m_FileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray data = file.readAll();
    // A UTF-8 byte-order mark would otherwise stay in front of the first line, and trimmed() does
    // not remove it, so a section header written there would not be found.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QString text = QString::fromUtf8(data);
    // Splitting at "\n" and dropping a trailing "\r" reads both kinds of line break. The empty
    // piece after a final line break is dropped so that Save, which ends every line with "\r\n",
    // writes the same number of lines back.
    m_Lines = text.split(QLatin1Char('\n'));
    for (QString &line : m_Lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (!m_Lines.isEmpty() && m_Lines.last().isEmpty())
        m_Lines.removeLast();
}

bool TIniFile::Save() const
{
    // QSaveFile writes into a temporary file, and only commit replaces the target, so a failed
    // write leaves the old file whole; m_Lines keeps the change either way.
    QSaveFile file(m_FileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray data;
    for (const QString &line : m_Lines) {
        data += line.toUtf8();
        data += "\r\n";
    }
    file.write(data);
    return file.commit();
}

qsizetype TIniFile::FindSection(const QString &_Section) const
{
    QString name;
    // The first matching header wins; a later section with the same name is never read or written.
    for (qsizetype i = 0; i < m_Lines.size(); ++i) {
        if (IsSectionLine(m_Lines[i], &name) && name.compare(_Section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype TIniFile::SectionEnd(qsizetype _SectionLine) const
{
    // One past the section's last line: the index of the next header, or the list size for the
    // last section.
    qsizetype i = _SectionLine + 1;
    while (i < m_Lines.size() && !IsSectionLine(m_Lines[i]))
        ++i;
    return i;
}

qsizetype TIniFile::FindKey(qsizetype _SectionLine, const QString &_Key) const
{
    const qsizetype end = SectionEnd(_SectionLine);
    QString key;
    for (qsizetype i = _SectionLine + 1; i < end; ++i) {
        if (SplitKeyLine(m_Lines[i], &key, nullptr) && key.compare(_Key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString &_Section, const QString &_Key, const QString &_Default) const
{
    const qsizetype section = FindSection(_Section);
    if (section < 0)
        return _Default;
    const qsizetype line = FindKey(section, _Key);
    if (line < 0)
        return _Default;
    QString key, value;
    SplitKeyLine(m_Lines[line], &key, &value);
    return value;
}

int TIniFile::ReadInteger(const QString &_Section, const QString &_Key, int _Default) const
{
    bool ok = false;
    const int value = ReadString(_Section, _Key, QString()).toInt(&ok);
    return ok ? value : _Default;
}

bool TIniFile::SectionExists(const QString &_Section) const
{
    return FindSection(_Section) >= 0;
}

bool TIniFile::ValueExists(const QString &_Section, const QString &_Key) const
{
    const qsizetype section = FindSection(_Section);
    return section >= 0 && FindKey(section, _Key) >= 0;
}

QStringList TIniFile::ReadSection(const QString &_Section) const
{
    QStringList keys;
    const qsizetype section = FindSection(_Section);
    if (section < 0)
        return keys;
    const qsizetype end = SectionEnd(section);
    QString key;
    for (qsizetype i = section + 1; i < end; ++i) {
        if (SplitKeyLine(m_Lines[i], &key, nullptr))
            keys << key;
    }
    return keys;
}

bool TIniFile::WriteString(const QString &_Section, const QString &_Key, const QString &_Value)
{
    // A line break inside a value would start a line of its own in the file.
    QString value = _Value;
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = _Key + QLatin1Char('=') + value;
    qsizetype section = FindSection(_Section);
    if (section < 0) {
        // A new section goes to the end, set off by one blank line unless the file already ends
        // with a blank line.
        if (!m_Lines.isEmpty() && !m_Lines.last().trimmed().isEmpty())
            m_Lines << QString();
        m_Lines << QLatin1Char('[') + _Section + QLatin1Char(']') << line;
        return Save();
    }
    const qsizetype existing = FindKey(section, _Key);
    if (existing >= 0) {
        // The key keeps the spelling it has in the file.
        QString key;
        SplitKeyLine(m_Lines[existing], &key, nullptr);
        m_Lines[existing] = key + QLatin1Char('=') + value;
    } else {
        // After the section's last non-empty line.
        qsizetype end = SectionEnd(section);
        // Blank lines before the next header stay where they are. With "[A]", "X=1", "", "[B]",
        // SectionEnd is 3 and end steps back to 2, so the new key lands between "X=1" and the
        // blank line.
        while (end > section + 1 && m_Lines[end - 1].trimmed().isEmpty())
            --end;
        m_Lines.insert(end, line);
    }
    return Save();
}

bool TIniFile::WriteInteger(const QString &_Section, const QString &_Key, int _Value)
{
    return WriteString(_Section, _Key, QString::number(_Value));
}

bool TIniFile::DeleteKey(const QString &_Section, const QString &_Key)
{
    const qsizetype section = FindSection(_Section);
    if (section < 0)
        return true;
    const qsizetype line = FindKey(section, _Key);
    if (line < 0)
        return true;
    // Only the first line with this key is removed; a second line with the same key then becomes
    // the one that is read.
    m_Lines.removeAt(line);
    return Save();
}

bool TIniFile::EraseSection(const QString &_Section)
{
    const qsizetype section = FindSection(_Section);
    if (section < 0)
        return true;
    // Removes the header and every line up to the next header, comments and blank lines included.
    m_Lines.remove(section, SectionEnd(section) - section);
    return Save();
}
