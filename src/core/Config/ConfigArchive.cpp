/*
 * Packs configuration entries into a password-encrypted ZIP archive and unpacks them again, all in
 * memory, through libzip. Build writes the archive into a libzip buffer source and then copies
 * that buffer into a QByteArray. Read opens a buffer source over the caller's bytes and
 * decompresses each acceptable entry in chunks, counting sizes as it goes. LoadFile reads the
 * whole file first, so Read itself never touches the disk. The three deleters in the anonymous
 * namespace let unique_ptr release libzip handles on every early return.
 */
#include "ConfigArchive.h"

#include "Common/LogType.h"

#include <QFile>

#include <zip.h>

#include <memory>

namespace {

const QString c_Sender = QStringLiteral("ConfigArchive");

// Turns an error record, filled in by a failed create or open, into libzip's own message text.
QString ErrorText(zip_error_t *_Error)
{
    return QString::fromLocal8Bit(zip_error_strerror(_Error));
}

// Discards the archive without writing it, for early returns; after a successful zip_close the
// pointer is released instead.
struct TZipCloser
{
    void operator()(zip_t *_Zip) const { zip_discard(_Zip); }
};
struct TSourceFreer
{
    void operator()(zip_source_t *_Source) const { zip_source_free(_Source); }
};
struct TFileCloser
{
    void operator()(zip_file_t *_File) const { zip_fclose(_File); }
};

} // namespace

// These are the two signatures a ZIP archive can begin with: a file entry's local header, or the
// end record of an archive with no entries; anything else is refused before libzip sees it.
bool TConfigArchive::IsArchive(const QByteArray &_Data)
{
    return _Data.startsWith(QByteArrayLiteral("PK\x03\x04"))
        || _Data.startsWith(QByteArrayLiteral("PK\x05\x06"));
}

// Refuses both path separators, drive colons and NUL, so names like "a/b", "..\x" or "C:x" never
// pass; an empty name, which is what Read makes of a missing one, is refused too.
bool TConfigArchive::IsBareName(const QString &_Name)
{
    return !_Name.isEmpty() && _Name != QLatin1String(".") && _Name != QLatin1String("..")
        && !_Name.contains(u'/') && !_Name.contains(u'\\') && !_Name.contains(u':')
        && !_Name.contains(QChar(0));
}

bool TConfigArchive::Build(
    const QList<TEntry> &_Entries, const QString &_Password, QByteArray &_Archive, QString &_Error)
{
    zip_error_t error;
    zip_error_init(&error);
    // The archive is made in a buffer that outlives zip_close, and read back from it.
    std::unique_ptr<zip_source_t, TSourceFreer> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) {
        _Error = ErrorText(&error);
        zip_error_fini(&error);
        return false;
    }
    // ZIP_TRUNCATE starts an empty archive in the newly created buffer.
    std::unique_ptr<zip_t, TZipCloser> zip(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    if (!zip) {
        _Error = ErrorText(&error);
        zip_error_fini(&error);
        return false;
    }
    // The archive owns the source now; this reference keeps it for reading back.
    zip_source_keep(buffer.get());
    // The password is passed to libzip as Latin-1 bytes; Read converts the same way, so both sides
    // must keep this conversion.
    const QByteArray password = _Password.toLatin1();
    for (const TEntry &entry : _Entries) {
        // A bad name stops the build partway through, and _Archive is left untouched.
        if (!IsBareName(entry.Name)) {
            _Error = QStringLiteral("%1 is not a bare file name").arg(entry.Name);
            return false;
        }
        // libzip copies nothing: the entry's bytes stay alive in _Entries until zip_close.
        zip_source_t *source
            = zip_source_buffer(zip.get(), entry.Data.constData(), zip_uint64_t(entry.Data.size()), 0);
        // An index of -1 stands for a failed source creation, so that one branch below handles
        // both that failure and a failed add.
        const zip_int64_t index = source == nullptr
            ? -1
            : zip_file_add(zip.get(), entry.Name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // When zip_file_add fails, the source still belongs to the caller, so it is freed
            // here; on success the archive owns it.
            if (source != nullptr)
                zip_source_free(source);
            _Error
                = QStringLiteral("%1: %2").arg(entry.Name, QString::fromLocal8Bit(zip_strerror(zip.get())));
            return false;
        }
        // Each entry gets its own encryption setting, all under the same password.
        if (zip_file_set_encryption(zip.get(), zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, password.constData())
            != 0) {
            _Error
                = QStringLiteral("%1: %2").arg(entry.Name, QString::fromLocal8Bit(zip_strerror(zip.get())));
            return false;
        }
    }
    // zip_close writes the complete archive into the buffer source and frees the zip handle.
    if (zip_close(zip.get()) != 0) {
        _Error = QString::fromLocal8Bit(zip_strerror(zip.get()));
        return false;
    }
    // After a successful zip_close the handle no longer exists; releasing it keeps TZipCloser from
    // discarding it a second time.
    zip.release();

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The buffer is opened again, this time for reading; its size must be known so that _Archive
    // can be sized before the read.
    if (zip_source_open(buffer.get()) != 0 || zip_source_stat(buffer.get(), &stat) != 0
        || (stat.valid & ZIP_STAT_SIZE) == 0) {
        _Error = ErrorText(zip_source_error(buffer.get()));
        return false;
    }
    _Archive.resize(qsizetype(stat.size));
    const zip_int64_t read = zip_source_read(buffer.get(), _Archive.data(), stat.size);
    zip_source_close(buffer.get());
    // A short read empties _Archive, so the caller never receives a partial archive.
    if (read != zip_int64_t(stat.size)) {
        _Error = ErrorText(zip_source_error(buffer.get()));
        _Archive.clear();
        return false;
    }
    return true;
}

bool TConfigArchive::Read(
    const QByteArray &_Archive, const QString &_Password, QList<TEntry> &_Entries, QString &_Error)
{
    // On a later failure, _Entries still holds the entries that were fully read before it.
    _Entries.clear();
    zip_error_t error;
    zip_error_init(&error);
    // With a zero free flag, libzip reads _Archive's bytes in place, so _Archive must stay alive
    // as long as zip does.
    zip_source_t *source
        = zip_source_buffer_create(_Archive.constData(), zip_uint64_t(_Archive.size()), 0, &error);
    if (source == nullptr) {
        _Error = ErrorText(&error);
        zip_error_fini(&error);
        return false;
    }
    // ZIP_RDONLY keeps the buffer unchanged; ZIP_CHECKCONS asks libzip to check the archive's
    // consistency while opening it.
    std::unique_ptr<zip_t, TZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!zip) {
        // A failed open leaves the source with the caller, so it is freed here; once the open
        // succeeds, discarding zip frees it.
        zip_source_free(source);
        _Error = QStringLiteral("not a readable ZIP archive (%1)").arg(ErrorText(&error));
        zip_error_fini(&error);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    // For example, an archive with 65 entries is refused before any entry is decompressed.
    if (count > MaxEntries) {
        _Error = QStringLiteral("the archive holds %1 entries, more than %2").arg(count).arg(MaxEntries);
        return false;
    }
    const QByteArray password = _Password.toLatin1();
    for (zip_int64_t index = 0; index < count; ++index) {
        const char *rawName = zip_get_name(zip.get(), zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        const QString name = rawName == nullptr ? QString() : QString::fromUtf8(rawName);
        // A name that is not bare is logged and skipped; it does not refuse the archive.
        if (!IsBareName(name)) {
            Log(ltWarning, c_Sender, QStringLiteral("Entry with a path ignored: ") + name);
            continue;
        }
        std::unique_ptr<zip_file_t, TFileCloser> file(
            zip_fopen_index_encrypted(zip.get(), zip_uint64_t(index), 0, password.constData()));
        // An entry that cannot be opened, for whatever reason, refuses the whole archive.
        if (!file) {
            _Error = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(zip_strerror(zip.get())));
            return false;
        }
        TEntry entry;
        entry.Name = name;
        // Data is read in 64 KiB chunks into a stack buffer.
        char chunk[64 * 1024];
        for (;;) {
            const zip_int64_t read = zip_fread(file.get(), chunk, sizeof chunk);
            if (read < 0) {
                _Error = QStringLiteral("%1: %2").arg(
                    name, QString::fromLocal8Bit(zip_file_strerror(file.get())));
                return false;
            }
            if (read == 0)
                break;
            // The check comes before the append: with the 4 MiB limit, an entry of exactly 4 MiB
            // passes, and a single byte more refuses it.
            if (entry.Data.size() + read > MaxEntrySize) {
                _Error = QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(MaxEntrySize);
                return false;
            }
            entry.Data.append(chunk, qsizetype(read));
        }
        _Entries.append(entry);
    }
    return true;
}

bool TConfigArchive::LoadFile(const QString &_FileName, QByteArray &_Data, QString &_Error)
{
    QFile file(_FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        _Error = file.errorString();
        return false;
    }
    // The reported size is checked first; reading at most one byte past the limit then also
    // catches a file that yields more than its reported size.
    if (file.size() > MaxFileSize) {
        _Error = QStringLiteral("the file is larger than %1 bytes").arg(MaxFileSize);
        return false;
    }
    _Data = file.read(MaxFileSize + 1);
    if (_Data.size() > MaxFileSize) {
        _Error = QStringLiteral("the file is larger than %1 bytes").arg(MaxFileSize);
        return false;
    }
    return true;
}
