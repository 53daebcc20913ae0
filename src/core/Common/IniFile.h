#pragma once

#include <QString>
#include <QStringList>

// A settings file in the Windows INI form: "[Section]" lines and "Key=Value" lines, section
// and key names compared without regard to case, values kept verbatim (no quoting, escaping
// or list syntax), comments and unknown lines preserved on rewrite. Read as UTF-8 (a leading
// byte-order mark is skipped), written as UTF-8 without one, replaced atomically.
class TIniFile
{
public:
    explicit TIniFile(const QString &_FileName);

    const QString &FileName() const { return m_FileName; }
    bool Exists() const;

    QString ReadString(const QString &_Section, const QString &_Key, const QString &_Default) const;
    // The value as a decimal integer; the default when absent or not a number.
    int ReadInteger(const QString &_Section, const QString &_Key, int _Default) const;
    bool SectionExists(const QString &_Section) const;
    bool ValueExists(const QString &_Section, const QString &_Key) const;
    QStringList ReadSection(const QString &_Section) const;

    // Changes the file at once, as the platform's INI writer does. False when it cannot be written.
    bool WriteString(const QString &_Section, const QString &_Key, const QString &_Value);
    bool WriteInteger(const QString &_Section, const QString &_Key, int _Value);
    bool DeleteKey(const QString &_Section, const QString &_Key);
    // Removes the section with all its keys; true also when there is no such section.
    bool EraseSection(const QString &_Section);

private:
    void Load();
    bool Save() const;
    // Index of the "[Section]" line, or -1.
    qsizetype FindSection(const QString &_Section) const;
    // Index of the key's line inside the section starting at _SectionLine, or -1.
    qsizetype FindKey(qsizetype _SectionLine, const QString &_Key) const;
    qsizetype SectionEnd(qsizetype _SectionLine) const;

    QString m_FileName;
    QStringList m_Lines;
};
