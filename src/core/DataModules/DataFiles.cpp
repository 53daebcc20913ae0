/*
 * Defines the field sets of the time-zone, Contact ID code and modem firmware-offer tables. The
 * time-zone and code lists are loaded from table files, and their caption fields are then replaced
 * with texts from the localizer. The offer file is decoded as UTF-8, or from the single-byte code
 * page if that fails, and each of its lines must hold a version, a URL and a comment.
 * ParseModemFota does the checking, and LoadModemFota replaces the table's records with the offers
 * that pass.
 */
#include "DataFiles.h"

#include "Common/CodePage.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "MemData.h"
#include "TableFile.h"

#include <QFile>
#include <QStringDecoder>

namespace {

const QString c_FotaSender = QStringLiteral("InitModemFota (dmFota)");

// The twelve integer columns of a time-zone record, added after ID and NAME in this order.
const char *const c_TimeZoneIntegers[] = { "STD_BIAS", "STD_MONTH", "STD_DAY_OF_WEEK", "STD_DAY", "STD_HOUR",
    "STD_MIN", "DLT_BIAS", "DLT_MONTH", "DLT_DAY_OF_WEEK", "DLT_DAY", "DLT_HOUR", "DLT_MIN" };

bool LoadTable(TMemData &_Table, const QString &_FileName)
{
    // A table that already holds records is left as it is and reported as not loaded, so a second
    // call cannot add the list twice.
    if (!_Table.IsEmpty() || !QFile::exists(_FileName))
        return false;
    try {
        TTableFile::Load(_Table, _FileName);
    } catch (const EMemDataError &) {
        // Logged by the table file; the program goes on without the list.
        return false;
    }
    return true;
}

// Sets a text field of every record, hidden ones too, to the constant Prefix + ID where one is
// defined. The records are visited by RecId, so a sort on the field cannot skip any.
void Localize(TMemData &_Table, const QString &_Field, const QString &_Prefix, const TLocalizer &_Localizer)
{
    if (!_Table.Active())
        return;
    _Table.CheckBrowseMode();
    // The cursor position and filter state are saved so the caller's view comes back after the
    // walk; if the saved record is hidden under the restored filter, the cursor falls back to the
    // first record.
    const quint64 current = _Table.RecId();
    const bool filtered = _Table.Filtered();
    const TMemData::TDisableControls quiet(_Table);
    const TMemData::TMuteChanges mute(_Table);
    _Table.SetFiltered(false);
    // With the filter off, RecordCount and RecIdOfRow cover the hidden records as well.
    QList<quint64> records;
    for (int row = 0; row < _Table.RecordCount(); ++row)
        records << _Table.RecIdOfRow(row);
    TMemField &field = _Table.FieldByName(_Field);
    const TMemField &id = _Table.FieldByName(QStringLiteral("ID"));
    for (const quint64 record : std::as_const(records)) {
        _Table.GotoRecId(record);
        // For example, prefix Cid and ID 1130 look up the text Cid1130. A record with no such text
        // keeps its caption, and a record already showing the text is not edited, so a repeated
        // call posts nothing.
        const QString name = _Prefix + id.AsString();
        if (!_Localizer.HasText(name))
            continue;
        const QString text = _Localizer.Text(name);
        if (field.AsString() == text)
            continue;
        _Table.Edit();
        field.SetAsString(text);
        _Table.Post();
    }
    _Table.SetFiltered(filtered);
    if (!_Table.GotoRecId(current))
        _Table.First();
}

// A character that would end a "<name=value>" group or a command line of the module.
bool BreaksCommand(const QString &_Text)
{
    // Example: "mode<1>" or a text holding a tab or line feed breaks a command; an empty text does
    // not.
    for (const QChar c : _Text)
        if (c == u'<' || c == u'>' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

QStringList Lines(const QString &_Text)
{
    // "a\r\nb\r\n" splits into a, b and an empty piece. The carriage returns are chopped and the
    // trailing empty piece is dropped, which gives two lines; an empty text gives none.
    QStringList lines = _Text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // A line break at the end does not open another line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

void TDataFiles::DefineTimeZoneFields(TMemData &_Table)
{
    _Table.AddField(QStringLiteral("ID"), ftInteger);
    _Table.AddField(QStringLiteral("NAME"), ftString, 255);
    for (const char *name : c_TimeZoneIntegers)
        _Table.AddField(QString::fromLatin1(name), ftInteger);
}

void TDataFiles::DefineCidCodeFields(TMemData &_Table)
{
    _Table.AddField(QStringLiteral("ID"), ftString, 10);
    _Table.AddField(QStringLiteral("CODE"), ftString, 10);
    _Table.AddField(QStringLiteral("CAPTION"), ftString, 255);
    _Table.AddField(QStringLiteral("TYPE"), ftString, 10);
}

void TDataFiles::DefineModemFotaFields(TMemData &_Table)
{
    _Table.AddField(QStringLiteral("VERSION"), ftString);
    _Table.AddField(QStringLiteral("URL"), ftString);
    _Table.AddField(QStringLiteral("COMMENT"), ftString);
}

bool TDataFiles::LoadTimeZones(TMemData &_Table, const QString &_FileName)
{
    return LoadTable(_Table, _FileName);
}

bool TDataFiles::LoadCidCodes(TMemData &_Table, const QString &_FileName)
{
    return LoadTable(_Table, _FileName);
}

void TDataFiles::LocalizeTimeZones(TMemData &_Table, const TLocalizer &_Localizer)
{
    Localize(_Table, QStringLiteral("NAME"), QStringLiteral("TimeZone"), _Localizer);
}

void TDataFiles::LocalizeCidCodes(TMemData &_Table, const TLocalizer &_Localizer)
{
    Localize(_Table, QStringLiteral("CAPTION"), QStringLiteral("Cid"), _Localizer);
}

QList<TDataFiles::TModemFotaOffer> TDataFiles::ParseModemFota(const QByteArray &_Data)
{
    QByteArray data = _Data;
    // Three leading marker bytes are removed before decoding, so they never end up in the first
    // version field.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QStringList lines = Lines(decoder.decode(data));
    // Text that is not UTF-8 gives no line at all; it was written in the single-byte code page.
    if (decoder.hasError() || lines.isEmpty())
        lines = Lines(TCodePage::FromSingleByte(data));

    QList<TModemFotaOffer> offers;
    for (const QString &line : std::as_const(lines)) {
        // A line needs exactly three semicolon-separated fields. "2.1;host/fw.bin;note" becomes
        // one offer, but a comment holding a semicolon makes four fields and the line is skipped
        // without a log entry. Version and URL must not be empty, and no field may hold a
        // character BreaksCommand rejects; such lines are logged as refused.
        const QStringList fields = line.split(QLatin1Char(';'));
        if (fields.size() != 3)
            continue;
        const TModemFotaOffer offer { fields[0], fields[1], fields[2] };
        if (offer.Version.isEmpty() || offer.Url.isEmpty() || BreaksCommand(offer.Version)
            || BreaksCommand(offer.Url) || BreaksCommand(offer.Comment)) {
            Log(ltWarning, c_FotaSender, QStringLiteral("Offer refused: ") + line);
            continue;
        }
        offers << offer;
    }
    return offers;
}

bool TDataFiles::LoadModemFota(TMemData &_Table, const QString &_FileName)
{
    // The table is opened and emptied before the file is checked, so a missing or unreadable file
    // leaves an empty table and a false result.
    _Table.Open();
    _Table.EmptyTable();
    QFile file(_FileName);
    if (!file.exists()) {
        Log(ltError, c_FotaSender, QStringLiteral("File not found! (") + _FileName + QLatin1Char(')'));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Log(ltError, c_FotaSender,
            QStringLiteral("Cannot read ") + _FileName + QStringLiteral(": ") + file.errorString());
        return false;
    }
    const TMemData::TDisableControls quiet(_Table);
    TMemField &version = _Table.FieldByName(QStringLiteral("VERSION"));
    TMemField &url = _Table.FieldByName(QStringLiteral("URL"));
    TMemField &comment = _Table.FieldByName(QStringLiteral("COMMENT"));
    for (const TModemFotaOffer &offer : ParseModemFota(file.readAll())) {
        _Table.Append();
        version.SetAsString(offer.Version);
        url.SetAsString(offer.Url);
        comment.SetAsString(offer.Comment);
        _Table.Post();
    }
    _Table.First();
    return true;
}
