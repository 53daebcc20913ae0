#include "ConfigSnapshot.h"

#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/RecordStatus.h"
#include "DataModules/TableFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString c_FormatName = QStringLiteral("konfex-config");
constexpr int c_FormatVersion = 1;

// Fields that describe a record's state in the program, not the module's data.
bool IsBookkeepingField(const TMemField &_Field)
{
    return _Field.Calculated() || !_Field.Visible()
        || _Field.Name().compare(RecordFields::Status, Qt::CaseInsensitive) == 0
        || _Field.Name().compare(RecordFields::FromModule, Qt::CaseInsensitive) == 0;
}

QString Quoted(const QString &_Text)
{
    return u'"' + _Text + u'"';
}

} // namespace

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

QString TConfigSnapshot::TTable::Value(int _Record, const QString &_Field) const
{
    const qsizetype column = Fields.indexOf(_Field);
    return column < 0 ? QString() : Records.at(_Record).value(column);
}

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

TConfigSnapshot TConfigSnapshot::Capture(TdmMain &_Main, TEventModels &_Models)
{
    TConfigSnapshot snapshot;
    TMemData &properties = _Main.mdModuleProperties();
    properties.CheckBrowseMode();
    for (int i = 0; i < properties.FieldCount(); ++i) {
        const TMemField &field = properties.Field(i);
        if (IsWrittenProperty(field.Tag()))
            snapshot.Properties.insert(field.Name(), field.AsString());
    }
    for (const TTableSource &source : TableSources(_Main, _Models)) {
        TMemData &data = *source.Data;
        data.CheckBrowseMode();
        TTable table;
        table.Name = source.Name;
        table.Key = source.Key;
        QList<int> columns;
        for (int i = 0; i < data.FieldCount(); ++i) {
            if (!IsBookkeepingField(data.Field(i))) {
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
                record << (value.isNull() ? QString() : data.Field(column).ToText(value));
            }
            table.Records << record;
        }
        snapshot.Tables << table;
    }
    return snapshot;
}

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
    QJsonObject properties;
    for (auto it = Properties.cbegin(); it != Properties.cend(); ++it)
        properties.insert(it.key(), it.value());
    QJsonObject tables;
    for (const TTable &table : Tables) {
        QJsonArray records;
        for (const QStringList &record : table.Records) {
            QJsonObject object;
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
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {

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
    if (root.value(QStringLiteral("format")).toString() != c_FormatName) {
        _Error = QStringLiteral("not a configuration file (\"format\" is not \"%1\")").arg(c_FormatName);
        return false;
    }
    const QJsonObject properties = root.value(QStringLiteral("properties")).toObject();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (!it.value().isString()) {
            _Error = QStringLiteral("property %1: the value must be a string").arg(it.key());
            return false;
        }
        _Snapshot.Properties.insert(it.key(), it.value().toString());
    }
    const QJsonObject tables = root.value(QStringLiteral("tables")).toObject();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        const QJsonObject object = it.value().toObject();
        TConfigSnapshot::TTable table;
        table.Name = it.key();
        table.Key = object.value(QStringLiteral("key")).toString();
        for (const QJsonValue &field : object.value(QStringLiteral("fields")).toArray())
            table.Fields << field.toString();
        for (const QJsonValue &value : object.value(QStringLiteral("records")).toArray()) {
            const QJsonObject record = value.toObject();
            QStringList values;
            for (const QString &field : std::as_const(table.Fields)) {
                const QJsonValue fieldValue = record.value(field);
                if (!fieldValue.isString() && !fieldValue.isUndefined()) {
                    _Error = QStringLiteral("table %1, field %2: the value must be a string")
                                 .arg(table.Name, field);
                    return false;
                }
                values << fieldValue.toString();
            }
            for (auto field = record.begin(); field != record.end(); ++field) {
                if (!table.Fields.contains(field.key())) {
                    _Error = QStringLiteral("table %1: field %2 is not in its field list")
                                 .arg(table.Name, field.key());
                    return false;
                }
            }
            table.Records << values;
        }
        if (!table.Fields.contains(table.Key)) {
            _Error = QStringLiteral("table %1: its key field %2 is not in its field list")
                         .arg(table.Name, table.Key);
            return false;
        }
        _Snapshot.Tables << table;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Text

QByteArray TConfigSnapshot::ToText() const
{
    QString text = QStringLiteral("# %1 %2\n[properties]\n").arg(c_FormatName).arg(c_FormatVersion);
    for (auto it = Properties.cbegin(); it != Properties.cend(); ++it)
        text += TTableFile::Escape(it.key()) + u'\t' + TTableFile::Escape(it.value()) + u'\n';
    for (const TTable &table : Tables) {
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
    return text.toUtf8();
}

namespace {

bool ParseText(const QByteArray &_Data, TConfigSnapshot &_Snapshot, QString &_Error)
{
    const QStringList lines = QString::fromUtf8(_Data).split(u'\n');
    enum { None, Properties, Header, Records } state = None;
    TConfigSnapshot::TTable *table = nullptr;
    for (qsizetype number = 0; number < lines.size(); ++number) {
        QString line = lines.at(number);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString where = QStringLiteral("line %1: ").arg(number + 1);
        if (line == QLatin1String("[properties]")) {
            state = Properties;
            continue;
        }
        if (line.startsWith(QLatin1String("[table ")) && line.endsWith(u']')) {
            const QStringList words = line.mid(7, line.size() - 8).split(u' ', Qt::SkipEmptyParts);
            if (words.size() != 2 || !words.at(1).startsWith(QLatin1String("key="))) {
                _Error = where + QStringLiteral("a table section reads \"[table NAME key=FIELD]\"");
                return false;
            }
            _Snapshot.Tables.append({ words.at(0), words.at(1).mid(4), {}, {} });
            table = &_Snapshot.Tables.last();
            state = Header;
            continue;
        }
        QStringList values = line.split(u'\t');
        for (QString &value : values)
            value = TTableFile::Unescape(value);
        switch (state) {
        case None:
            _Error = where + QStringLiteral("text before the first section");
            return false;
        case Properties:
            if (values.size() != 2) {
                _Error = where + QStringLiteral("a property line reads KEY<TAB>VALUE");
                return false;
            }
            _Snapshot.Properties.insert(values.at(0), values.at(1));
            break;
        case Header:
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
    if (state == None) {
        _Error = QStringLiteral("not a configuration file (no section)");
        return false;
    }
    return true;
}

} // namespace

bool TConfigSnapshot::Parse(const QByteArray &_Data, TConfigSnapshot &_Snapshot, QString &_Error)
{
    _Snapshot = TConfigSnapshot();
    QByteArray data = _Data;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QByteArray trimmed = data.trimmed();
    const bool ok
        = trimmed.startsWith('{') ? ParseJson(data, _Snapshot, _Error) : ParseText(data, _Snapshot, _Error);
    if (!ok)
        _Snapshot = TConfigSnapshot();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Comparison

QStringList TConfigSnapshot::Diff(const TConfigSnapshot &_From, const TConfigSnapshot &_To)
{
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
        const qsizetype keyColumn = from.Fields.indexOf(from.Key);
        for (int row = 0; row < from.Records.size(); ++row) {
            const QString key = from.Records.at(row).value(keyColumn);
            const QString name = QStringLiteral("%1[%2]").arg(from.Name, key);
            const int other = to->FindRecord(key);
            if (other < 0) {
                lines << QStringLiteral("%1: %2").arg(name, first);
                continue;
            }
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
