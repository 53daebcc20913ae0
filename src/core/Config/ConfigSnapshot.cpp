/*
 * Turns a module's configuration into a snapshot of text properties and keyed record tables,
 * writes it as JSON or as a tab-separated text form, reads either form back, and lists the
 * differences between two snapshots. Capture reads the property fields and each table source in
 * TableSources' order, keeping only the fields the module stores. Parse strips a UTF-8 byte order
 * mark, checks the UTF-8 line by line, and picks the JSON or text reader by the first non-blank
 * character. It then runs CheckContents, and on any failure it leaves the snapshot empty. Load
 * limits how much it reads before calling Parse. Diff matches tables by name and records by their
 * key field's value.
 */
#include "ConfigSnapshot.h"

#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/RecordStatus.h"
#include "DataModules/TableFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Written into both forms, but only the JSON reader checks it: the text form's first line starts
// with '#', so ParseText skips it as a comment.
const QString c_FormatName = QStringLiteral("konfex-config");
// ParseJson demands a JSON number equal to this, so 1.0 passes and 2 or the string "1" are
// refused.
constexpr int c_FormatVersion = 1;
// The text form's last line: a file cut short lacks it.
const QString c_EndLine = QStringLiteral("# end");

// Fields that describe a record's state in the program, not the module's data.
bool IsBookkeepingField(const TMemField &_Field)
{
    // Capture drops fields that match here; the status and from-module names are matched
    // case-insensitively, so "status" is dropped as well.
    return _Field.Calculated() || !_Field.Visible()
        || _Field.Name().compare(RecordFields::Status, Qt::CaseInsensitive) == 0
        || _Field.Name().compare(RecordFields::FromModule, Qt::CaseInsensitive) == 0;
}

// A field the program shows converted from another field of the record ("ISEN.DISPLAY" and
// its unit "ISEN.ME" from "ISEN", "RP1.DISPLAY" from "RP1", a template slot's channel
// "PR1_CHANNEL" from "PR1"): never written to the module.
bool IsDerived(const TMemData &_Data, const TMemField &_Field)
{
    // A field counts as derived exactly when BaseOf finds a stored field for it to follow.
    return !TConfigSnapshot::BaseOf(_Data, _Field.Name()).isEmpty();
}

// Diff quotes values so an empty value shows as "" and leading or trailing blanks stay visible.
QString Quoted(const QString &_Text)
{
    return u'"' + _Text + u'"';
}

} // namespace

// Linear scan that returns the first match. It returns -1 when the table has no column named Key.
// A record shorter than Fields reads as empty in that column, so an empty _Key can match it.
int TConfigSnapshot::TTable::FindRecord(const QString &_Key) const
{
    const qsizetype column = Fields.indexOf(Key);
    if (column < 0)
        return -1;
    for (qsizetype i = 0; i < Records.size(); ++i) {
        if (Records.at(i).value(column) == _Key)
            return int(i);
    }
    return -1;
}

// Empty for a field missing from Fields or beyond a short record. _Record must be a valid index,
// because Records.at does not check it in release builds.
QString TConfigSnapshot::TTable::Value(int _Record, const QString &_Field) const
{
    const qsizetype column = Fields.indexOf(_Field);
    return column < 0 ? QString() : Records.at(_Record).value(column);
}

// This order fixes the order of Capture's tables, and with it the order of the text form and of
// Diff's output. GSMOP has no key and is not writable, so Capture keys it by its first kept field.
QList<TConfigSnapshot::TTableSource> TConfigSnapshot::TableSources(TdmMain &_Main, TEventModels &_Models)
{
    return {
        { QStringLiteral("EVSCH"), QStringLiteral("NAME"), &_Models.dmShemas().mdShemas(), true },
        { QStringLiteral("INCF"), QStringLiteral("ID"), &_Main.mdInputs(), true },
        { QStringLiteral("SRVEV"), QStringLiteral("UID"), &_Models.dmServiceEvents().mdServiceEvents(),
            true },
        { QStringLiteral("INEV"), QStringLiteral("UID"), &_Models.dmInEvents().mdInEvents(), true },
        { QStringLiteral("VFLIST"), QStringLiteral("NAME"), &_Models.dmVoiceCaptions().mdVoiceCaptions(),
            true },
        { QStringLiteral("CFGACR"), QStringLiteral("UID"), &_Models.dmAdminPermissions().mdAdminPermissions(),
            true },
        { QStringLiteral("UEVCFG"), QStringLiteral("UID"), &_Models.dmUevCfg().mdUevCfg(), true },
        { QStringLiteral("GSMOP"), QString(), &_Models.dmGsmOperators().mdGsmOperators(), false },
    };
}

// Calls CheckBrowseMode on each data module before reading its fields and rows. Each table's
// records follow the data's row order, and each record's values follow the kept columns.
TConfigSnapshot TConfigSnapshot::Capture(TdmMain &_Main, TEventModels &_Models)
{
    TConfigSnapshot snapshot;
    TMemData &properties = _Main.mdModuleProperties();
    properties.CheckBrowseMode();
    for (int i = 0; i < properties.FieldCount(); ++i) {
        const TMemField &field = properties.Field(i);
        // Only tags whose last decimal digit is 1 are kept, for example 1, 11 or 21 but not 10. A
        // negative tag such as -1 gives -1 % 10 == -1 and is skipped.
        if (IsWrittenProperty(field.Tag()))
            snapshot.Properties.insert(field.Name(), field.AsString());
    }
    for (const TTableSource &source : TableSources(_Main, _Models)) {
        TMemData &data = *source.Data;
        data.CheckBrowseMode();
        TTable table;
        table.Name = source.Name;
        table.Key = source.Key;
        // Data indices of the kept fields, so that each record's values line up position by
        // position with table.Fields.
        QList<int> columns;
        for (int i = 0; i < data.FieldCount(); ++i) {
            if (!IsBookkeepingField(data.Field(i)) && !IsDerived(data, data.Field(i))) {
                columns << i;
                table.Fields << data.Field(i).Name();
            }
        }
        // A table without a key of its own is matched by its first field.
        if (table.Key.isEmpty() && !table.Fields.isEmpty())
            table.Key = table.Fields.first();
        for (int row = 0; row < data.RecordCount(); ++row) {
            QStringList record;
            for (int column : std::as_const(columns)) {
                const QVariant value = data.RowValue(row, column);
                // A null value becomes an empty string, so null and empty compare equal in Diff
                // and are written the same way in both forms.
                record << (value.isNull() ? QString() : data.Field(column).ToText(value));
            }
            table.Records << record;
        }
        snapshot.Tables << table;
    }
    return snapshot;
}

// Only a field whose tag ends in 0 can be derived. Its name is cut at the first '.' and then at
// the first '_', and the part before the cut must name a field whose tag does not end in 0. For
// "PR1_CHANNEL", indexOf('.') gives -1, so the '.' pass is skipped; '_' is at 3, which gives
// "PR1".
QString TConfigSnapshot::BaseOf(const TMemData &_Data, const QString &_Field)
{
    const TMemField *field = _Data.FindField(_Field);
    // Tag 0: never written; its name is the written field's with a suffix ("ISEN.DISPLAY",
    // "PR1_CHANNEL").
    if (field == nullptr || field->Tag() % 10 != 0)
        return {};
    // '.' is tried before '_', so "A_B.C" tries the base "A_B" before "A". A separator at position
    // 0 (at == 0) is skipped, since it would leave an empty base name.
    for (const QChar separator : { u'.', u'_' }) {
        const qsizetype at = _Field.indexOf(separator);
        const TMemField *base = at > 0 ? _Data.FindField(_Field.left(at)) : nullptr;
        if (base != nullptr && base->Tag() % 10 != 0)
            return base->Name();
    }
    return {};
}

// Exact, case-sensitive match on the first table with that name. The pointer points into Tables
// and stops being valid once Tables changes.
const TConfigSnapshot::TTable *TConfigSnapshot::FindTable(const QString &_Name) const
{
    for (const TTable &table : Tables) {
        if (table.Name == _Name)
            return &table;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// JSON

QByteArray TConfigSnapshot::ToJson() const
{
    // Properties is a QMap, so its keys come out sorted; QJsonObject sorts keys as well.
    QJsonObject properties;
    for (auto it = Properties.cbegin(); it != Properties.cend(); ++it)
        properties.insert(it.key(), it.value());
    QJsonObject tables;
    for (const TTable &table : Tables) {
        QJsonArray records;
        for (const QStringList &record : table.Records) {
            QJsonObject object;
            // Every record object gets every field; a record shorter than Fields writes "" for the
            // missing values.
            for (qsizetype i = 0; i < table.Fields.size(); ++i)
                object.insert(table.Fields.at(i), record.value(i));
            records.append(object);
        }
        tables.insert(table.Name,
            QJsonObject { { QStringLiteral("key"), table.Key },
                { QStringLiteral("fields"), QJsonArray::fromStringList(table.Fields) },
                { QStringLiteral("records"), records } });
    }
    const QJsonObject root { { QStringLiteral("format"), c_FormatName },
        { QStringLiteral("version"), c_FormatVersion }, { QStringLiteral("properties"), properties },
        { QStringLiteral("tables"), tables } };
    // Qt's JSON reader drops a U+FEFF that opens a string, so the writer escapes every one: a
    // value starting with it reads back whole. Outside strings the output holds only ASCII.
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // The three bytes are U+FEFF in UTF-8. Since everything outside strings is ASCII, each match
    // lies inside a string, and the six-character escape keeps the JSON valid.
    return json.replace("\xEF\xBB\xBF", "\\ufeff");
}

namespace {

// What JSON calls a value's type, for the messages.
QString TypeName(const QJsonValue &_Value)
{
    // A value looked up under a key the object lacks is Undefined and is reported as "missing".
    switch (_Value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}

// Whether _Value has the type _Type; otherwise _Error says what _Where must be.
bool IsType(const QJsonValue &_Value, QJsonValue::Type _Type, const QString &_Where, const QString &_Wanted,
    QString &_Error)
{
    if (_Value.type() == _Type)
        return true;
    // Produces messages such as: table INCF: "key" must be a string, not a number.
    _Error = QStringLiteral("%1 must be %2, not %3").arg(_Where, _Wanted, TypeName(_Value));
    return false;
}

// Requires "key" to be a string, "fields" to be an array of strings and "records" to be an array
// of objects. A record missing a listed field reads it as empty; a record holding an unlisted
// field is refused. Whether the key is among the fields is left to CheckContents.
bool ParseJsonTable(
    const QString &_Name, const QJsonValue &_Value, TConfigSnapshot::TTable &_Table, QString &_Error)
{
    const QString where = QStringLiteral("table %1").arg(_Name);
    if (!IsType(_Value, QJsonValue::Object, where, QStringLiteral("an object"), _Error))
        return false;
    const QJsonObject object = _Value.toObject();
    _Table.Name = _Name;
    const QJsonValue key = object.value(QStringLiteral("key"));
    if (!IsType(
            key, QJsonValue::String, where + QStringLiteral(": \"key\""), QStringLiteral("a string"), _Error))
        return false;
    _Table.Key = key.toString();
    const QJsonValue fields = object.value(QStringLiteral("fields"));
    if (!IsType(fields, QJsonValue::Array, where + QStringLiteral(": \"fields\""),
            QStringLiteral("an array of field names"), _Error))
        return false;
    for (const QJsonValue &field : fields.toArray()) {
        if (!IsType(field, QJsonValue::String, where + QStringLiteral(": a field name"),
                QStringLiteral("a string"), _Error))
            return false;
        _Table.Fields << field.toString();
    }
    // A table without records would empty the module's table: an empty table is written as [].
    const QJsonValue records = object.value(QStringLiteral("records"));
    if (!IsType(records, QJsonValue::Array, where + QStringLiteral(": \"records\""),
            QStringLiteral("an array of records ([] for none)"), _Error))
        return false;
    const QJsonArray array = records.toArray();
    for (qsizetype number = 0; number < array.size(); ++number) {
        const QJsonValue value = array.at(number);
        const QString record = where + QStringLiteral(", record %1").arg(number + 1);
        if (!IsType(value, QJsonValue::Object, record, QStringLiteral("an object"), _Error))
            return false;
        const QJsonObject fieldValues = value.toObject();
        // Used only in messages; if the key field is missing or not a string, the name reads like
        // "INCF[]".
        const QString name = QStringLiteral("%1[%2]").arg(_Name, fieldValues.value(_Table.Key).toString());
        QStringList values;
        for (const QString &field : std::as_const(_Table.Fields)) {
            const QJsonValue fieldValue = fieldValues.value(field);
            // An absent field is allowed and toString gives "" for it. A present field that is not
            // a string, such as a number or null, is an error.
            if (!fieldValue.isUndefined()
                && !IsType(fieldValue, QJsonValue::String, QStringLiteral("%1 %2").arg(name, field),
                    QStringLiteral("a string"), _Error))
                return false;
            values << fieldValue.toString();
        }
        // Refusing unlisted keys keeps a misspelled field name from being silently dropped.
        for (auto field = fieldValues.begin(); field != fieldValues.end(); ++field) {
            if (!_Table.Fields.contains(field.key())) {
                _Error
                    = QStringLiteral("%1: field %2 is not in its table's field list").arg(name, field.key());
                return false;
            }
        }
        _Table.Records << values;
    }
    return true;
}

// Checks in order: JSON syntax, a root object with the right format name, the version, then
// properties and tables. Any failure stops at the first error.
bool ParseJson(const QByteArray &_Data, TConfigSnapshot &_Snapshot, QString &_Error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(_Data, &parseError);
    if (document.isNull()) {
        _Error = QStringLiteral("not valid JSON: %1 at offset %2")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        return false;
    }
    const QJsonObject root = document.object();
    // A top-level array parses without error but is not an object, so it is refused here with the
    // format message.
    if (!document.isObject() || root.value(QStringLiteral("format")).toString() != c_FormatName) {
        _Error = QStringLiteral("not a configuration file (\"format\" is not \"%1\")").arg(c_FormatName);
        return false;
    }
    const QJsonValue version = root.value(QStringLiteral("version"));
    // A number other than 1, such as 1.5, reports "must be 1, not 1.5"; a non-number reports its
    // type instead.
    if (!version.isDouble() || version.toDouble() != c_FormatVersion) {
        _Error = QStringLiteral("\"version\" must be %1, not %2")
                     .arg(c_FormatVersion)
                     .arg(version.isDouble() ? QString::number(version.toDouble()) : TypeName(version));
        return false;
    }
    const QJsonValue properties = root.value(QStringLiteral("properties"));
    if (!IsType(properties, QJsonValue::Object, QStringLiteral("\"properties\""),
            QStringLiteral("an object of KEY: VALUE"), _Error))
        return false;
    const QJsonObject propertyObject = properties.toObject();
    for (auto it = propertyObject.begin(); it != propertyObject.end(); ++it) {
        if (!IsType(it.value(), QJsonValue::String, QStringLiteral("property %1").arg(it.key()),
                QStringLiteral("a string"), _Error))
            return false;
        _Snapshot.Properties.insert(it.key(), it.value().toString());
    }
    const QJsonValue tables = root.value(QStringLiteral("tables"));
    if (!IsType(tables, QJsonValue::Object, QStringLiteral("\"tables\""),
            QStringLiteral("an object of tables"), _Error))
        return false;
    const QJsonObject tableObject = tables.toObject();
    // QJsonObject iterates its keys in sorted order, so a table read from JSON comes in
    // alphabetical order, not in TableSources' order.
    for (auto it = tableObject.begin(); it != tableObject.end(); ++it) {
        TConfigSnapshot::TTable table;
        if (!ParseJsonTable(it.key(), it.value(), table, _Error))
            return false;
        _Snapshot.Tables << table;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Text

QByteArray TConfigSnapshot::ToText() const
{
    // Each key and value passes through TTableFile::Escape so that a tab or line break inside it
    // does not split the line.
    QString text = QStringLiteral("# %1 %2\n[properties]\n").arg(c_FormatName).arg(c_FormatVersion);
    for (auto it = Properties.cbegin(); it != Properties.cend(); ++it)
        text += TTableFile::Escape(it.key()) + u'\t' + TTableFile::Escape(it.value()) + u'\n';
    for (const TTable &table : Tables) {
        // Name and key are written unescaped; CheckContents therefore requires both to be single
        // words without blanks.
        text += QStringLiteral("[table %1 key=%2]\n").arg(table.Name, table.Key);
        QStringList header;
        for (const QString &field : table.Fields)
            header << TTableFile::Escape(field);
        text += header.join(u'\t') + u'\n';
        for (const QStringList &record : table.Records) {
            QStringList values;
            for (const QString &value : record)
                values << TTableFile::Escape(value);
            text += values.join(u'\t') + u'\n';
        }
    }
    // ParseText refuses any file whose last non-blank line is not this one, which is how it
    // detects a truncated file.
    text += c_EndLine + u'\n';
    return text.toUtf8();
}

namespace {

// First checks the end line, then reads line by line as a state machine: None, then Properties or
// Header, then Records. Lines that are empty or start with '#' are skipped, including the format
// line and the end line. Error numbers are 1-based.
bool ParseText(const QByteArray &_Data, TConfigSnapshot &_Snapshot, QString &_Error)
{
    const QStringList lines = QString::fromUtf8(_Data).split(u'\n');
    qsizetype last = lines.size() - 1;
    while (last >= 0 && QStringView(lines.at(last)).trimmed().isEmpty())
        --last;
    if (last < 0 || QStringView(lines.at(last)).trimmed() != c_EndLine) {
        _Error = QStringLiteral("line %1: the last line must be \"%2\"; the file is cut short")
                     .arg(last + 2)
                     .arg(c_EndLine);
        return false;
    }
    enum { None, Properties, Header, Records } state = None;
    TConfigSnapshot::TTable *table = nullptr;
    for (qsizetype number = 0; number < lines.size(); ++number) {
        QString line = lines.at(number);
        // Dropping a trailing CR lets files saved with CRLF line ends read the same way.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString where = QStringLiteral("line %1: ").arg(number + 1);
        // A section line must match exactly; surrounding blanks make it a data line.
        if (line == QLatin1String("[properties]")) {
            state = Properties;
            continue;
        }
        if (line.startsWith(QLatin1String("[table ")) && line.endsWith(u']')) {
            // mid(7, size - 8) strips "[table " and "]". For "[table INCF key=ID]" this leaves
            // "INCF key=ID", which gives the name INCF and the key ID.
            const QStringList words = line.mid(7, line.size() - 8).split(u' ', Qt::SkipEmptyParts);
            if (words.size() != 2 || !words.at(1).startsWith(QLatin1String("key="))) {
                _Error = where + QStringLiteral("a table section reads \"[table NAME key=FIELD]\"");
                return false;
            }
            if (_Snapshot.FindTable(words.at(0)) != nullptr) {
                _Error = where + QStringLiteral("table %1: the file holds it twice").arg(words.at(0));
                return false;
            }
            // The pointer is taken again after each append, because appending may move the list's
            // elements.
            _Snapshot.Tables.append({ words.at(0), words.at(1).mid(4), {}, {} });
            table = &_Snapshot.Tables.last();
            state = Header;
            continue;
        }
        // Values are split and unescaped before the state is known, so header, property and record
        // lines are all read the same way.
        QStringList values = line.split(u'\t');
        for (QString &value : values)
            value = TTableFile::Unescape(value);
        switch (state) {
        case None:
            _Error = where + QStringLiteral("text before the first section");
            return false;
        case Properties:
            // Unlike JSON, the text form can repeat a key, so a duplicate property is refused here
            // rather than overwritten.
            if (values.size() != 2) {
                _Error = where + QStringLiteral("a property line reads KEY<TAB>VALUE");
                return false;
            }
            if (_Snapshot.Properties.contains(values.at(0))) {
                _Error = where + QStringLiteral("property %1: the file holds it twice").arg(values.at(0));
                return false;
            }
            _Snapshot.Properties.insert(values.at(0), values.at(1));
            break;
        case Header:
            // The header becomes the field list and must contain the key named in the section
            // line.
            table->Fields = values;
            if (!table->Fields.contains(table->Key)) {
                _Error = where
                    + QStringLiteral("table %1: its key field %2 is not in the header")
                          .arg(table->Name, table->Key);
                return false;
            }
            state = Records;
            break;
        case Records:
            // Every record must have exactly as many values as the header has fields.
            if (values.size() != table->Fields.size()) {
                _Error = where
                    + QStringLiteral("table %1: %2 values for %3 fields")
                          .arg(table->Name)
                          .arg(values.size())
                          .arg(table->Fields.size());
                return false;
            }
            table->Records << values;
            break;
        }
    }
    // A table section with no header line is refused. A header with no records after it is
    // accepted as an empty table.
    if (state == Header) {
        _Error = QStringLiteral("table %1: no header line").arg(table->Name);
        return false;
    }
    if (state == None) {
        _Error = QStringLiteral("not a configuration file (no section)");
        return false;
    }
    return true;
}

} // namespace

namespace {

// The first line that is not valid UTF-8 (1-based), or 0.
qsizetype FirstInvalidLine(const QByteArray &_Data)
{
    // Each line is decoded on its own with a stateless decoder, so the error names the line that
    // holds the bad bytes. A multi-byte sequence cannot span a '\n', since 0x0A is never a
    // continuation byte.
    qsizetype number = 0;
    for (const QByteArray &line : _Data.split('\n')) {
        ++number;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(line);
        Q_UNUSED(text)
        if (decoder.hasError())
            return number;
    }
    return 0;
}

// The characters a value cannot hold: NUL, and those the text form uses for tab and line breaks.
bool HoldsControl(const QString &_Text, QString &_Error, const QString &_Where)
{
    for (const QChar c : _Text) {
        // 0 and 0x05-0x07 are the characters the header reserves; a hit reports, for example,
        // "property X: holds the control character 0x06".
        if (c.unicode() == 0 || (c.unicode() >= 5 && c.unicode() <= 7)) {
            _Error = QStringLiteral("%1: holds the control character 0x%2")
                         .arg(_Where)
                         .arg(c.unicode(), 2, 16, QLatin1Char('0'));
            return true;
        }
    }
    return false;
}

} // namespace

// Checks, in order: property keys and values; each table's name and key; its field names, which
// must be non-empty and unique; the key's place among the fields; and each record's values and
// key. It stops at the first problem and leaves its message in _Error.
bool TConfigSnapshot::CheckContents(const TConfigSnapshot &_Snapshot, QString &_Error)
{
    for (auto it = _Snapshot.Properties.cbegin(); it != _Snapshot.Properties.cend(); ++it) {
        const QString where = QStringLiteral("property %1").arg(it.key());
        if (HoldsControl(it.key(), _Error, where) || HoldsControl(it.value(), _Error, where))
            return false;
    }
    for (const TConfigSnapshot::TTable &table : _Snapshot.Tables) {
        const QString where = QStringLiteral("table %1").arg(table.Name);
        if (HoldsControl(table.Name, _Error, where))
            return false;
        // Both forms: the text form's section line "[table NAME key=FIELD]" parts on blanks.
        for (const QString &word : { table.Name, table.Key }) {
            // isSpace also catches tabs and other Unicode blanks, so "key=ID X" or a name holding
            // a tab is refused.
            if (word.isEmpty()
                || std::any_of(word.cbegin(), word.cend(), [](QChar _C) { return _C.isSpace(); })) {
                _Error = where
                    + QStringLiteral(": a table name and its key are single words, not \"%1\"").arg(word);
                return false;
            }
        }
        QSet<QString> fields;
        for (const QString &field : table.Fields) {
            if (HoldsControl(field, _Error, where + QStringLiteral(", field ") + field))
                return false;
            if (field.isEmpty() || fields.contains(field)) {
                _Error = field.isEmpty() ? where + QStringLiteral(": a field without a name")
                                         : where + QStringLiteral(": the field %1 appears twice").arg(field);
                return false;
            }
            fields.insert(field);
        }
        // Both forms: a table's records are told apart by a field it has.
        const qsizetype keyColumn = table.Fields.indexOf(table.Key);
        if (keyColumn < 0) {
            _Error = where + QStringLiteral(": its key field %1 is not in its field list").arg(table.Key);
            return false;
        }
        QSet<QString> keys;
        for (const QStringList &record : table.Records) {
            // A record shorter than the fields reads an empty key, and two such records count as
            // the same key.
            const QString key = record.value(keyColumn);
            const QString name = QStringLiteral("%1[%2]").arg(table.Name, key);
            for (qsizetype i = 0; i < table.Fields.size(); ++i) {
                if (HoldsControl(record.value(i), _Error, name + u' ' + table.Fields.at(i)))
                    return false;
            }
            if (keys.contains(key)) {
                _Error = QStringLiteral("%1: the file holds this record twice (key %2 %3)")
                             .arg(name, table.Key, key);
                return false;
            }
            keys.insert(key);
        }
    }
    return true;
}

// Clears _Snapshot first. The trimmed copy only decides the form: data starting with "  {" goes to
// the JSON reader, anything else to the text reader. The untrimmed bytes are what gets parsed.
bool TConfigSnapshot::Parse(const QByteArray &_Data, TConfigSnapshot &_Snapshot, QString &_Error)
{
    _Snapshot = TConfigSnapshot();
    QByteArray data = _Data;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    if (const qsizetype line = FirstInvalidLine(data); line > 0) {
        _Error = QStringLiteral("line %1: not valid UTF-8 (saved in another encoding?)").arg(line);
        return false;
    }
    const QByteArray trimmed = data.trimmed();
    const bool ok
        = (trimmed.startsWith('{') ? ParseJson(data, _Snapshot, _Error) : ParseText(data, _Snapshot, _Error))
        && CheckContents(_Snapshot, _Error);
    // On failure the snapshot is reset, so a caller never sees one that is half filled.
    if (!ok)
        _Snapshot = TConfigSnapshot();
    return ok;
}

// Reading MaxFileSize + 1 bytes tells apart a file of exactly 16 MiB, which is read, from one that
// is larger, which is refused.
bool TConfigSnapshot::Load(const QString &_FileName, TConfigSnapshot &_Snapshot, QString &_Error)
{
    QFile file(_FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        _Error = QStringLiteral("cannot read %1: %2").arg(_FileName, file.errorString());
        return false;
    }
    // Read no more than the limit, so an endless file (a device) is refused too.
    const QByteArray data = file.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize) {
        _Error = QStringLiteral("%1: larger than %2 MiB, not a configuration file")
                     .arg(_FileName)
                     .arg(MaxFileSize / (1024 * 1024));
        return false;
    }
    // A read error can still return partial data, so this check comes after the size check and
    // before parsing.
    if (file.error() != QFileDevice::NoError) {
        _Error = QStringLiteral("cannot read %1: %2").arg(_FileName, file.errorString());
        return false;
    }
    if (!Parse(data, _Snapshot, _Error)) {
        _Error = QStringLiteral("%1: %2").arg(_FileName, _Error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Comparison

QStringList TConfigSnapshot::Diff(const TConfigSnapshot &_From, const TConfigSnapshot &_To)
{
    // Lists property changes and keys only in _From, then keys only in _To, both in key order. It
    // then goes through _From's tables in order, comparing records by key, and ends with the
    // tables only in _To.
    QStringList lines;
    const QString first = QStringLiteral("only in first");
    const QString second = QStringLiteral("only in second");
    for (auto it = _From.Properties.cbegin(); it != _From.Properties.cend(); ++it) {
        if (!_To.Properties.contains(it.key()))
            lines << QStringLiteral("property %1: %2").arg(it.key(), first);
        else if (_To.Properties.value(it.key()) != it.value())
            lines << QStringLiteral("property %1: %2 -> %3")
                         .arg(it.key(), Quoted(it.value()), Quoted(_To.Properties.value(it.key())));
    }
    for (auto it = _To.Properties.cbegin(); it != _To.Properties.cend(); ++it) {
        if (!_From.Properties.contains(it.key()))
            lines << QStringLiteral("property %1: %2").arg(it.key(), second);
    }

    for (const TTable &from : _From.Tables) {
        const TTable *to = _To.FindTable(from.Name);
        if (to == nullptr) {
            lines << QStringLiteral("table %1: %2").arg(from.Name, first);
            continue;
        }
        // _From's records are read by _From's key, but FindRecord looks them up by _To's own key
        // field.
        const qsizetype keyColumn = from.Fields.indexOf(from.Key);
        for (int row = 0; row < from.Records.size(); ++row) {
            const QString key = from.Records.at(row).value(keyColumn);
            const QString name = QStringLiteral("%1[%2]").arg(from.Name, key);
            // FindRecord returns the first match; for parsed snapshots, CheckContents has already
            // made keys unique.
            const int other = to->FindRecord(key);
            if (other < 0) {
                lines << QStringLiteral("%1: %2").arg(name, first);
                continue;
            }
            // Compares the union of both field lists, _From's first. With [ID, NAME] against [ID,
            // TYPE], NAME "x" that is missing in _To reports "x" -> "", because Value returns
            // empty for an absent field.
            QStringList fields = from.Fields;
            for (const QString &field : to->Fields) {
                if (!fields.contains(field))
                    fields << field;
            }
            for (const QString &field : std::as_const(fields)) {
                const QString before = from.Value(row, field);
                const QString after = to->Value(other, field);
                if (before != after)
                    lines
                        << QStringLiteral("%1 %2: %3 -> %4").arg(name, field, Quoted(before), Quoted(after));
            }
        }
        const qsizetype toKeyColumn = to->Fields.indexOf(to->Key);
        for (const QStringList &record : to->Records) {
            const QString key = record.value(toKeyColumn);
            if (from.FindRecord(key) < 0)
                lines << QStringLiteral("%1[%2]: %3").arg(from.Name, key, second);
        }
    }
    for (const TTable &to : _To.Tables) {
        if (_From.FindTable(to.Name) == nullptr)
            lines << QStringLiteral("table %1: %2").arg(to.Name, second);
    }
    return lines;
}
