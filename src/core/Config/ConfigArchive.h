#pragma once

// The container of configuration files: a ZIP archive whose entries are stored by bare file
// name and encrypted with the traditional PKWARE password encryption. Everything happens in
// memory: no entry is ever written to disk on its own, decrypted or not.
//
// Reading takes only entries with a bare name (no folder, no drive, not "." or ".."): any
// other name is outside input that could point anywhere, so it is logged and passed over.
// Each entry is read up to MaxEntrySize, counted while decompressing (the archive's own size
// claims are not trusted); a larger entry refuses the archive.
#include <QByteArray>
#include <QList>
#include <QString>

class TConfigArchive
{
public:
    struct TEntry
    {
        QString Name;
        QByteArray Data;
    };

    // The real table files are kilobytes.
    static constexpr qint64 MaxEntrySize = 4 * 1024 * 1024;
    // The largest archive file read at all.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
    static constexpr int MaxEntries = 64;

    // Whether _Data starts as a ZIP archive does.
    static bool IsArchive(const QByteArray &_Data);
    // Whether _Name is a bare file name an entry may carry.
    static bool IsBareName(const QString &_Name);

    // Builds the archive of _Entries in their order, each encrypted under _Password.
    static bool Build(
        const QList<TEntry> &_Entries, const QString &_Password, QByteArray &_Archive, QString &_Error);
    // Reads every entry with a bare name, in the archive's order. False with _Error on a damaged
    // archive, a wrong password or an entry over the limit.
    static bool Read(
        const QByteArray &_Archive, const QString &_Password, QList<TEntry> &_Entries, QString &_Error);

    // Reads a whole archive file (up to MaxFileSize). An archive is written with SaveWhole.
    static bool LoadFile(const QString &_FileName, QByteArray &_Data, QString &_Error);
};
