/*
 * Translates the tool's English messages into Hungarian and holds its Hungarian help texts. On
 * first use each catalog entry becomes an anchored regular expression whose "%n" markers are
 * capture groups. ToHungarian tries these in catalog order and takes the first whole match. It
 * translates each captured value the same way, a few levels deep, and puts the values into that
 * entry's Hungarian template; text no entry fits comes back unchanged. ParseLanguage and
 * EnvironmentLanguage pick the language, Translate applies it, and HungarianHelp returns the main
 * help or one command's help by name.
 */
#include "CliTexts.h"

#include "Common/Localizer.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace CliTexts {

namespace {

// One catalog row. The English side is both the text the tool emits and the source of the match
// pattern; the Hungarian side is the template filled with the captured values. Markers may be
// reordered between the two, as in "%1, row %2, field %3: %4" becoming "%1, %2. sor, %3 mező: %4".
// Because the first fitting entry wins, a general entry must stay after every more specific entry
// it could also fit. For example, "%1: %2" fits any text holding ": " with something on both
// sides.
struct TEntry
{
    // The message exactly as the tool produces it. Matching is anchored and case-sensitive, so a
    // change in wording, punctuation or quotes of an emitted message needs the same change here,
    // or the text stays English. A marker is "%" and one digit, and each marker's value must be at
    // least one character long. Text that ends right where "unknown command %1" expects its value
    // does not fit that entry.
    const char *English;
    // Hungarian template, stored as UTF-8. Each marker of the English side should appear here, in
    // any order. A marker left out drops its value, and a "%n" whose number the English side lacks
    // stays as literal text.
    const char *Hungarian;
};

// Whole texts first, then the ones that wrap another text ("…: %1"): a text is matched against
// the entries in this order and the first that fits wins.
const TEntry c_Catalog[] = {
    // Usage
    { "Try 'konfex-cli --help'.", "Lásd: 'konfex-cli --help'." },
    { "no command", "nincs parancs" },
    { "unknown command %1", "ismeretlen parancs: %1" },
    { "unknown option %1", "ismeretlen kapcsoló: %1" },
    { "%1 takes no value", "a(z) %1 kapcsolónak nincs értéke" },
    { "--socket needs a path", "a --socket után egy elérési út kell" },
    { "--mode needs a mode", "a --mode után egy kapcsolódási mód kell" },
    { "the connection mode %1 is not available yet (usb, udp, zax, nivomon or davezav)",
        "a(z) %1 kapcsolódási mód még nem érhető el (csak usb, udp, zax, nivomon vagy davezav)" },
    { "--address needs HOST or HOST:PORT", "a --address után GÉP vagy GÉP:PORT kell" },
    { "--socket is for the usb mode", "a --socket az usb módhoz tartozik" },
    { "--mode udp needs --address", "a --mode udp mellé --address kell" },
    { "--address is for the udp, zax, nivomon and davezav modes",
        "az --address az udp, a zax, a nivomon és a davezav módhoz tartozik" },
    { "--identifier needs 6 hexadecimal digits", "az --identifier után 6 hexadecimális számjegy kell" },
    { "--identifier is for the zax and nivomon modes", "az --identifier a zax és a nivomon módhoz tartozik" },
    { "--identifier needs a hardware address, as in 02:1a:2b:3c:4d:5e",
        "az --identifier után hardvercím kell, például 02:1a:2b:3c:4d:5e" },
    { "--mode nivomon needs --address HOST:PORT and --identifier",
        "a --mode nivomon mellé --address GÉP:PORT és --identifier kell" },
    { "--mode zax needs --address HOST:PORT and --identifier",
        "a --mode zax mellé --address GÉP:PORT és --identifier kell" },
    { "--sim-id needs the module's SIM identifier (1 to 20 digits)",
        "a --sim-id után a modul SIM-azonosítója kell (1-20 számjegy)" },
    { "--sim-id is for the davezav mode", "a --sim-id a davezav módhoz tartozik" },
    { "--mode davezav needs --address HOST:PORT and --sim-id",
        "a --mode davezav mellé --address GÉP:PORT és --sim-id kell" },
    { "--password-file needs a file", "a --password-file után egy fájl kell" },
    { "--module needs a module name", "a --module után egy modul neve kell" },
    { "--module and --address exclude each other", "a --module és az --address kizárja egymást" },
    { "the module's receiver has no address of its own", "a modul felügyeleti vevőjének nincs saját címe" },
    { "no module %1 in the registry ('konfex-cli modules' lists them)",
        "nincs %1 nevű modul a nyilvántartásban (a 'konfex-cli modules' felsorolja őket)" },
    { "%1 names several modules of the registry; give its UID",
        "a(z) %1 név több modult is jelöl a nyilvántartásban; adja meg az UID-jét" },
    { "modules: unexpected argument %1", "modules: váratlan argumentum: %1" },
    { "the module registry cannot be opened: %1", "a modul nyilvántartás nem nyitható meg: %1" },
    { "--language needs hu or en", "a --language után hu vagy en kell" },
    { "%1 needs a number of seconds above 0, up to %2",
        "a(z) %1 után másodpercek száma kell, 0-nál több, legfeljebb %2" },
    { "help takes at most one command", "a help legfeljebb egy parancsot kap" },
    { "no help for %1: there is no such command", "nincs súgó ehhez: %1 (nincs ilyen parancs)" },
    { "--demo and --socket exclude each other", "a --demo és a --socket kizárja egymást" },
    { "--format needs json or text", "a --format után json vagy text kell" },
    { "--last needs a number or all", "a --last után egy szám vagy all kell" },
    { "the status could not be read", "az állapot nem olvasható" },
    { "the events could not be read", "az események nem olvashatók" },
    { "%1 needs at least one key", "a(z) %1 legalább egy kulcsot vár" },
    { "info takes no arguments", "az info nem kap argumentumot" },
    { "write needs one file", "a write egy fájlt vár" },
    { "diff needs one or two files", "a diff egy vagy két fájlt vár" },
    { "set takes KEY=VALUE, not %1", "a set KULCS=ÉRTÉK alakot vár, nem ezt: %1" },
    { "read: %1 needs a value", "read: a(z) %1 után érték kell" },
    { "unknown format %1 (json or text)", "ismeretlen formátum: %1 (json vagy text)" },
    { "read: unexpected argument %1", "read: váratlan argumentum: %1" },
    { "%1: unknown option %2", "%1: ismeretlen kapcsoló: %2" },
    { "%1: unexpected argument %2", "%1: váratlan argumentum: %2" },
    { "output needs 1 or 2 and on or off", "az output 1-et vagy 2-t és on-t vagy off-ot vár" },
    { "password needs admin or superadmin", "a password admin vagy superadmin argumentumot vár" },
    { "factory-reset works over USB only", "a factory-reset csak USB-n működik" },
    { "--new-password-file needs a file", "a --new-password-file után egy fájl kell" },
    { "--wait needs a number of seconds above 0, up to 3600",
        "a --wait után 0-nál nagyobb, legfeljebb 3600 másodperc kell" },
    { "--time needs a local time as \"yyyy-mm-dd hh:mm:ss\"",
        "a --time után helyi idő kell \"éééé-hh-nn óó:pp:mm\" alakban" },
    { "password needs the new password from --new-password-file, KONFEX_NEW_PASSWORD or a terminal",
        "a password az új jelszót a --new-password-file fájlból, a KONFEX_NEW_PASSWORD változóból vagy "
        "a terminálról várja" },
    { "%1 needs --yes when standard input is no terminal",
        "a(z) %1 mellé --yes kell, ha a szabványos bemenet nem terminál" },
    { "cancelled: nothing was sent", "megszakítva: semmi sem ment ki a modulnak" },
    { "New password: ", "Új jelszó: " },
    { "New password again: ", "Új jelszó még egyszer: " },
    { "cannot read the password file %1: %2", "a jelszófájl (%1) nem olvasható: %2" },

    // Results
    { "Password: ", "Jelszó: " },
    { "module type", "modul típusa" },
    { "major version", "főverzió" },
    { "identification", "azonosítás módja" },
    { "identifier", "azonosító" },
    { "privilege level", "jogosultsági szint" },
    { "locked", "zárolva" },
    { "yes", "igen" },
    { "name", "név" },
    { "mode", "mód" },
    { "server", "szerver" },
    { "no", "nem" },
    { "nothing to write", "nincs mit írni" },
    { "written: %1", "írva: %1" },
    { "exported: %1", "exportálva: %1" },
    { "imported: %1", "importálva: %1" },
    { "property %1", "tulajdonság: %1" },
    { "%1[%2] added", "%1[%2] hozzáadva" },
    { "%1[%2] removed", "%1[%2] törölve" },

    // The session
    { "no module at %1 (no such socket)", "nincs modul itt: %1 (nincs ilyen socket)" },
    { "no transport for the connection mode %1", "a(z) %1 kapcsolódási módhoz nincs átvitel" },
    { "the device is not a supported module (%1)", "az eszköz nem támogatott modul (%1)" },
    { "the module did not answer within %1 s", "a modul nem válaszolt %1 másodpercen belül" },
    { "no module found within %1 s", "%1 másodpercen belül nem található modul" },
    { "the module refused the password", "a modul elutasította a jelszót" },
    { "the module refused the password: connected read only",
        "a modul elutasította a jelszót: a kapcsolat csak olvasható" },
    { "import needs the super administrator password",
        "az importáláshoz szuper adminisztrátori jelszó kell" },
    { "the file names no program version: check the values",
        "a fájl nem nevez meg programverziót: ellenőrizze az értékeket" },
    { "the file was written by another program version: check the values",
        "a fájlt egy másik programverzió írta: ellenőrizze az értékeket" },
    { "the file does not exist", "a fájl nem létezik" },
    { "the file is not a ZIP archive", "a fájl nem ZIP archívum" },
    { "the archive cannot be read (wrong password or damaged file): %1",
        "az archívum nem olvasható (rossz jelszó vagy sérült fájl): %1" },
    { "the file belongs to another device family (%1)", "a fájl egy másik eszközcsaládé (%1)" },
    { "the archive holds no configuration table", "az archívumban nincs konfigurációs tábla" },
    { "%1: %2 records instead of one", "%1: egy rekord helyett %2" },
    { "the value holds characters the module cannot take",
        "az érték olyan karaktert tartalmaz, amelyet a modul nem fogad" },
    { "%1, row %2, field %3: %4", "%1, %2. sor, %3 mező: %4" },
    { "%1 refused: %2", "%1 elutasítva: %2" },
    { "another operation is running", "egy másik művelet fut" },
    { "the module stopped answering", "a modul nem válaszol többé" },
    { "the link to the module is gone", "megszakadt a kapcsolat a modullal" },
    { "read-only connection: give the administrator password",
        "csak olvasható kapcsolat: adja meg az adminisztrátori jelszót" },
    { "reading the module failed", "a modul olvasása sikertelen" },
    { "writing the module failed", "a modul írása sikertelen" },
    { "reading the module failed: %1", "a modul olvasása sikertelen: %1" },
    { "writing the module failed: %1", "a modul írása sikertelen: %1" },
    { "cannot write %1: %2", "nem írható: %1: %2" },
    { "%1: no such property", "%1: nincs ilyen tulajdonság" },
    { "firmware uploaded: %1 bytes, checksum %2", "firmware feltöltve: %1 bájt, ellenőrzőösszeg: %2" },
    { "armed", "élesítve" },
    { "disarmed", "hatástalanítva" },
    { "output %1 on", "%1. kimenet bekapcsolva" },
    { "output %1 off", "%1. kimenet kikapcsolva" },
    { "test report sent", "tesztjelentés elküldve" },
    { "alarms stopped", "riasztások leállítva" },
    { "restart requested: the module restarts", "újraindítás kérve: a modul újraindul" },
    { "factory reset requested: the module restores its settings and restarts",
        "gyári beállítások visszaállítása kérve: a modul visszaállítja a beállításait és újraindul" },
    { "administrator password changed", "az adminisztrátori jelszó megváltozott" },
    { "super administrator password changed", "a szuper adminisztrátori jelszó megváltozott" },
    { "clock set: %1 UTC", "óra beállítva: %1 UTC" },
    { "the module does not allow arming from here (status ADE is not 1)",
        "a modul nem engedi a távoli élesítést (az ADE állapot nem 1)" },
    { "the module reports no state of output %1", "a modul nem jelzi a(z) %1. kimenet állapotát" },
    { "the super administrator password needs the super administrator's",
        "a szuper adminisztrátori jelszó cseréjéhez szuper adminisztrátori jelszó kell" },
    { "the module did not take the command", "a modul nem fogadta a parancsot" },
    { "the module did not report its network within %1 s",
        "a modul %1 másodpercen belül nem jelezte, hogy újra van hálózata" },
    { "%1 failed: %2", "%1 sikertelen: %2" },
    { "voice uploaded: slot %1", "hang feltöltve: %1. hely" },
    { "voice deleted: slot %1", "hang törölve: %1. hely" },
    { "the firmware upload failed", "a firmware feltöltése sikertelen" },
    { "the firmware upload failed: %1", "a firmware feltöltése sikertelen: %1" },
    { "the voice upload failed", "a hang feltöltése sikertelen" },
    { "the voice upload failed: %1", "a hang feltöltése sikertelen: %1" },
    { "deleting the voice failed", "a hang törlése sikertelen" },
    { "deleting the voice failed: %1", "a hang törlése sikertelen: %1" },
    { "firmware needs one file", "a firmware egy fájlt vár" },
    { "voice needs a slot number from 1 and a file or --delete",
        "a voice egy hanghely számát (1-től) és egy fájlt vagy a --delete kapcsolót várja" },
    { "--ffmpeg needs a program", "az --ffmpeg után egy program kell" },
    { "not six lines", "nem hat sorból áll" },
    { "no Kestrel4 hardware type in line 2", "a 2. sorban nincs Kestrel4 hardvertípus" },
    { "made for another hardware", "más hardverhez készült" },
    { "made for another edition", "más kiadáshoz készült" },
    { "no positive image size in line 1", "az 1. sorban nincs pozitív képméret" },
    { "the image is shorter than its size", "a kép rövidebb a méreténél" },
    { "the image holds a character that is no hexadecimal digit", "a képben nem hexadecimális karakter van" },
    { "the file cannot be read", "a fájl nem olvasható" },

    // The file and its checks
    { "property %1: the module has no such property", "%1 tulajdonság: a modulnak nincs ilyen tulajdonsága" },
    { "table %1: no such table", "%1 tábla: nincs ilyen tábla" },
    { "table %1: its key is %2, not %3", "%1 tábla: a kulcsa %2, nem %3" },
    { "table %1: no field %2", "%1 tábla: nincs %2 mező" },
    { "table %1: %2 is shown by the program, derived from %3; a file gives %3 as the module stores it",
        "%1 tábla: a(z) %2 a program által mutatott, a(z) %3 mezőből számolt érték; a fájl a(z) %3 "
        "mezőt adja meg, ahogy a modul tárolja" },
    { "%1: records cannot be added to this table (%2)", "%1: ehhez a táblához nem adható rekord (%2)" },
    { "%1: records cannot be added to this table", "%1: ehhez a táblához nem adható rekord" },
    { "%1[%2]: records cannot be removed from this table (%3)",
        "%1[%2]: ebből a táblából nem törölhető rekord (%3)" },
    { "%1: records cannot be removed from this table", "%1: ebből a táblából nem törölhető rekord" },
    { "not one of its fixed rows", "nem a rögzített sorai közül való" },
    { "the module has a fixed set of inputs", "a modul bemenetei rögzítettek" },
    { "the module has a fixed set of voice slots", "a modul hanghelyei rögzítettek" },
    { "the network operators are what the module found, never written",
        "a hálózati szolgáltatók a modul által talált lista, sosem íródnak" },
    { "no such table", "nincs ilyen tábla" },
    { "%1: only a super administrator may change the lock list",
        "%1: a védett beállítások listáját csak szuper adminisztrátor módosíthatja" },
    { "%1: no such record", "%1: nincs ilyen rekord" },
    { "%1: refused: %2", "%1: elutasítva: %2" },
    { "%1: the file holds this record twice (key %2 %3)",
        "%1: a fájlban kétszer szerepel ez a rekord (%2 kulcs: %3)" },
    { "%1: holds the control character %2", "%1: vezérlőkaraktert tartalmaz (%2)" },
    { "%1: larger than %2 MiB, not a configuration file", "%1: nagyobb %2 MiB-nál, nem konfigurációs fájl" },
    { "cannot read %1: %2", "nem olvasható: %1: %2" },
    { "line %1: not valid UTF-8 (saved in another encoding?)",
        "%1. sor: nem érvényes UTF-8 (más kódolással mentették?)" },
    { "line %1: the last line must be \"%2\"; the file is cut short",
        "%1. sor: az utolsó sornak \"%2\"-nek kell lennie; a fájl csonka" },
    { "not a configuration file (no section)", "nem konfigurációs fájl (nincs benne szakasz)" },
    { "not a configuration file (\"format\" is not \"%1\")",
        "nem konfigurációs fájl (a \"format\" nem \"%1\")" },
    { "not valid JSON: %1 at offset %2", "nem érvényes JSON: %1 (%2. bájt)" },
    { "line %1: %2", "%1. sor: %2" },
    { "at most %1 characters", "legfeljebb %1 karakter" },
    { "%1 (at most %2 characters)", "%1 (legfeljebb %2 karakter)" },
    { "%1 to %2", "%1 – %2" },
    { "%1: %2", "%1: %2" },
};

// An entry as a pattern: its literal parts escaped, each "%n" a group.
struct TPattern
{
    // Anchored with ^ and $, so the whole text must fit. Each marker is a lazy "(.+?)" group,
    // which takes the shortest value that still lets the rest match. For "%1: %2" applied to "a:
    // b: c", %1 is "a" and %2 is "b: c", and that value is then translated on its own by the
    // recursive call.
    QRegularExpression Expression;
    // Marker numbers in the order the markers occur in the English text, so capture group i + 1
    // carries the value of marker Order[i]. An English text "%2 of %1" would give {2, 1}.
    // ToHungarian uses this to put each value at its marker in the Hungarian template, whatever
    // order that template uses.
    QList<int> Order;
    // The entry's Hungarian template, already converted from UTF-8, which ToHungarian copies and
    // fills.
    QString Hungarian;
};

// Returns one pattern per catalog entry, in catalog order, which ToHungarian relies on for
// first-match-wins. The list is a function-local static built by the lambda on the first call
// only, and the language makes that first initialisation thread-safe. Entries without markers also
// get a pattern: their Order is empty and the expression is their escaped text between the
// anchors.
const QList<TPattern> &Patterns()
{
    static const QList<TPattern> patterns = [] {
        QList<TPattern> result;
        // Shared by all entries and built once. It finds "%" followed by a single digit and
        // captures the digit, which becomes the marker's number in Order.
        static const QRegularExpression marker(QStringLiteral("%(\\d)"));
        for (const TEntry &entry : c_Catalog) {
            const QString english = QString::fromUtf8(entry.English);
            TPattern pattern;
            QString expression = QStringLiteral("^");
            qsizetype at = 0;
            for (auto it = marker.globalMatch(english); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                // at is where the previous marker ended (0 before the first), so mid takes exactly
                // the literal text between two markers. escape makes characters such as '(', '.',
                // '?' and quotes match themselves instead of acting as regex syntax.
                expression += QRegularExpression::escape(english.mid(at, match.capturedStart() - at));
                expression += QStringLiteral("(.+?)");
                pattern.Order << match.captured(1).toInt();
                at = match.capturedEnd();
            }
            // The text after the last marker, or the whole English text when there is no marker.
            expression += QRegularExpression::escape(english.mid(at)) + QStringLiteral("$");
            pattern.Expression
                = QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption);
            pattern.Hungarian = QString::fromUtf8(entry.Hungarian);
            result << pattern;
        }
        return result;
    }();
    return patterns;
}

// Returns the Hungarian form of _Text, or _Text unchanged when no entry fits. _Depth is 0 for the
// outer call and grows by one per nested value. Translation happens at depths 0 to 4, and a value
// reached at depth 5 is returned as is, which bounds the recursion for any input. An empty text
// returns at once.
QString ToHungarian(const QString &_Text, int _Depth)
{
    // A wrapped text is translated in turn, a few levels deep ("…failed: table X: …").
    if (_Text.isEmpty() || _Depth > 4)
        return _Text;
    // Patterns are tried in catalog order, and the first whole match returns even if a later entry
    // would be more specific. For "status: unknown option --x", the entry "%1: unknown option %2"
    // wins over the final "%1: %2" because it comes first.
    for (const TPattern &pattern : Patterns()) {
        const QRegularExpressionMatch match = pattern.Expression.match(_Text);
        if (!match.hasMatch())
            continue;
        QString result = pattern.Hungarian;
        // Replaced from the highest number down, so "%1" never eats the start of "%10".
        QList<std::pair<int, QString>> values;
        // Each captured value is translated before it is put in. "writing the module failed: the
        // module stopped answering" fits "writing the module failed: %1", its value fits the entry
        // "the module stopped answering", and the result is "a modul írása sikertelen: a modul nem
        // válaszol többé". A value such as a file name that fits no entry comes back unchanged,
        // while one that equals a whole entry, such as "yes", is translated too.
        for (qsizetype i = 0; i < pattern.Order.size(); ++i)
            values.append({ pattern.Order.at(i), ToHungarian(match.captured(int(i) + 1), _Depth + 1) });
        std::sort(
            values.begin(), values.end(), [](const auto &_A, const auto &_B) { return _A.first > _B.first; });
        // QString::replace changes every occurrence of a marker, so a template that used a marker
        // twice would get the value in each place. A marker with no captured value stays in the
        // result as written.
        for (const auto &[number, value] : values)
            result.replace(QStringLiteral("%") + QString::number(number), value);
        // Returning here means later entries are never consulted for this text.
        return result;
    }
    // No entry fits, so the English text is returned as given.
    return _Text;
}

// Main usage help in Hungarian, returned by HungarianHelp for an empty command name. This text and
// the per-command texts do not go through the catalog, so they are written directly in Hungarian.
// The defaults, option rules and exit codes it states are plain text: nothing in this file ties
// them to the code that applies them. A change to an option's behaviour needs a matching edit here
// and in the command entries below.
const char *const c_MainHelp
    = "használat: konfex-cli [kapcsolódási kapcsolók] PARANCS [argumentumok]\n"
      "           konfex-cli --help | -h | help [PARANCS] | --version\n"
      "\n"
      "Kapcsolódási kapcsolók:\n"
      "  (nincs)                USB-n csatlakozó modul\n"
      "  --socket ÚT            a konfex-sim által az ÚT-on szimulált modul\n"
      "  --demo                 ebben a folyamatban szimulált modul\n"
      "  --mode usb|udp|zax|nivomon|davezav  a kapcsolódási mód: usb (alapértelmezett),\n"
      "                         udp (direkt IP), zax (a központi szerveren át), nivomon\n"
      "                         (egy felügyeleti vevőn át) vagy davezav (a felhő relén át)\n"
      "  --address GÉP[:PORT]   (udp) a modul IPv4-címe vagy neve és UDP-portja (6789);\n"
      "                         --demo mellett a 127.0.0.1-en szimulált modul\n"
      "                         (zax) a központi szerver címe és TCP-portja; --demo\n"
      "                         mellett a 127.0.0.1-en szimulált szerver\n"
      "                         (nivomon) a felügyeleti vevő címe és TCP-portja; --demo\n"
      "                         mellett a 127.0.0.1-en szimulált vevő\n"
      "                         (davezav) a felhő relé címe és TCP-portja; --demo\n"
      "                         mellett a 127.0.0.1-en szimulált relé\n"
      "  --identifier HEX       (zax) a modul azonosítója a központi szerveren: a csoportja\n"
      "                         (3 hexa számjegy) és az azonosítója (3), például 1A2B3C\n"
      "                         (nivomon) a modul hardvercíme a vevőnél, például\n"
      "                         02:1a:2b:3c:4d:5e\n"
      "  --sim-id SZÁMJEGYEK    (davezav) a modul SIM-azonosítója a felhő relén\n"
      "  --module NÉV           az ablak modul nyilvántartásának ilyen nevű vagy UID-jű\n"
      "                         modulja: a kapcsolódási módja és paraméterei (egy felhős\n"
      "                         címtár fiókjának modulja esetén a címtártól kérve; a\n"
      "                         KONFEX_QIVNEXT_CA_FILE megbízható CA-fájlt adhat hozzá)\n"
      "  --password-file FÁJL   a jelszó a FÁJL első sora; különben a KONFEX_PASSWORD,\n"
      "                         különben kérdés, ha a szabványos bemenet terminál.\n"
      "                         Üres vagy a modul által elutasított jelszóval (ezt a\n"
      "                         szabványos hibakimenet jelzi) csak olvasható a kapcsolat:\n"
      "                         az info, read, get és diff működik, a set és write kódja 4.\n"
      "  --timeout MÁSODPERC    meddig várjon a modul kapcsolódására (15)\n"
      "  --reply-timeout MÁSODPERC  meddig várjon egy válaszra (20)\n"
      "  --ffmpeg PROGRAM       a hangfeltöltés ffmpeg programja (alapból a konfex-cli\n"
      "                         mellett, majd a PATH-on)\n"
      "  --language hu|en       a program nyelve (alapból a környezeté: LANGUAGE, LC_ALL,\n"
      "                         LC_MESSAGES, LANG; \"hu\" esetén magyar, különben angol)\n"
      "  (egy kapcsoló értéke '=' után is jöhet, például --timeout=30)\n"
      "\n"
      "Parancsok:\n"
      "  info                   modul típusa, verziója, azonosítója, jogosultság, zárolás\n"
      "  read [-o FÁJL] [--format json|text]   a teljes konfiguráció\n"
      "  get KULCS...           tulajdonságok értéke\n"
      "  set KULCS=ÉRTÉK...     tulajdonságok módosítása és csak ezek írása a modulba\n"
      "  write FÁJL             a FÁJL és a modul közti eltérések írása\n"
      "  diff FÁJL [FÁJL2]      eltérések modul/FÁJL vagy FÁJL/FÁJL2 között\n"
      "  export FÁJL            a modul konfigurációjának mentése konfigurációs fájlba\n"
      "  import FÁJL            konfigurációs fájl betöltése és írása a modulba\n"
      "  firmware FÁJL          firmware fájl (.tf3) ellenőrzése, majd feltöltése\n"
      "  voice HELY FÁJL        hangfájl átalakítása és feltöltése egy hanghelyre\n"
      "  voice HELY --delete    egy hanghely törlése\n"
      "  modules [--format text|json]   a nyilvántartás moduljai (modul nem kell hozzá)\n"
      "  status [--format json|text]   a modul állapota\n"
      "  events [--last N|all] [--follow]   a legújabb események; --follow esetén az újak\n"
      "                         is, ahogy érkeznek, a Ctrl+C-ig\n"
      "  arm | disarm           a modul élesítése vagy hatástalanítása (ha engedi)\n"
      "  output 1|2 on|off      egy kimenet be- vagy kikapcsolása\n"
      "  test-message           tesztjelentés küldése a modullal\n"
      "  stop-alarms            a modul riasztásainak leállítása\n"
      "  restart [--yes]        a modul újraindítása\n"
      "  factory-reset [--yes]  a gyári beállítások visszaállítása (csak usb)\n"
      "  password admin|superadmin [--new-password-file FÁJL]   jelszócsere (az új jelszó\n"
      "                         a FÁJL-ból, a KONFEX_NEW_PASSWORD-ből vagy a terminálról)\n"
      "  scan-operators [--wait MÁSODPERC]   mobilhálózatok keresése, a szolgáltatók listája\n"
      "  time-sync [--time \"éééé-hh-nn óó:pp:mm\"]   a modul órájának beállítása (alapból:\n"
      "                         most)\n"
      "\n"
      "Kilépési kód: 0 rendben, 1 van eltérés, 2 használati hiba, 3 kapcsolódási hiba,\n"
      "4 csak olvasható kapcsolat (a modult módosító parancs), 5 sikertelen vagy a modul\n"
      "által elutasított művelet.\n"
      "A használati hibák kiderülnek, mielőtt a program kapcsolódna.\n"
      "Részletek: 'konfex-cli help PARANCS' vagy 'konfex-cli PARANCS --help'.\n";

// Pairs of command name and Hungarian help text. HungarianHelp scans them in order and compares
// names exactly and case-sensitively. Order would only matter if a name appeared twice, in which
// case the first would win. A command with no pair here gets nullptr. Each text starts with its
// usage line, followed by the command's behaviour and the password level it needs.
const std::pair<const char *, const char *> c_CommandHelp[] = {
    { "arm",
        "használat: konfex-cli [kapcsolódási kapcsolók] arm\n"
        "Beolvassa a modul állapotát, és élesíti, ha a modul engedi a távoli élesítést (az\n"
        "ADE állapota 1; különben semmi sem megy ki, kód: 5). Adminisztrátori jelszó kell\n"
        "hozzá.\n" },
    { "disarm",
        "használat: konfex-cli [kapcsolódási kapcsolók] disarm\n"
        "Beolvassa a modul állapotát, és hatástalanítja, az arm szabálya szerint.\n" },
    { "output",
        "használat: konfex-cli [kapcsolódási kapcsolók] output 1|2 on|off\n"
        "Beolvassa a modul állapotát, és az 1. vagy 2. kimenetet be- (on) vagy kikapcsolja\n"
        "(off), bármi volt is az állapota. Adminisztrátori jelszó kell hozzá.\n" },
    { "test-message",
        "használat: konfex-cli [kapcsolódási kapcsolók] test-message\n"
        "Tesztjelentést küldet a modullal. Adminisztrátori jelszó kell hozzá.\n" },
    { "stop-alarms",
        "használat: konfex-cli [kapcsolódási kapcsolók] stop-alarms\n"
        "Leállítja a modul riasztásait. Adminisztrátori jelszó kell hozzá.\n" },
    { "restart",
        "használat: konfex-cli [kapcsolódási kapcsolók] restart [--yes]\n"
        "Újraindítja a modult. Előbb rákérdez a terminálon; ha a szabványos bemenet nem\n"
        "terminál, --yes kell. A modul eltűnik: a program bontja a kapcsolatot és kilép.\n"
        "Adminisztrátori jelszó kell hozzá.\n" },
    { "factory-reset",
        "használat: konfex-cli [kapcsolódási kapcsolók] factory-reset [--yes]\n"
        "Visszaállítja a modul gyári beállításait: minden beállítás törlődik, és a modul\n"
        "újraindul, ami hosszabb ideig tart. Csak USB-n. Előbb rákérdez a terminálon; ha a\n"
        "szabványos bemenet nem terminál, --yes kell. Zárolt modul elutasítja (kód: 5).\n"
        "Adminisztrátori jelszó kell hozzá.\n" },
    { "password",
        "használat: konfex-cli [kapcsolódási kapcsolók] password admin|superadmin\n"
        "                  [--new-password-file FÁJL]\n"
        "Megváltoztatja a modul adminisztrátori vagy szuper adminisztrátori jelszavát. A\n"
        "jelenlegi jelszó az, amellyel a program kapcsolódik (--password-file, KONFEX_PASSWORD\n"
        "vagy kérdés); az új a FÁJL első sora, különben a KONFEX_NEW_PASSWORD, különben kétszer\n"
        "kérdezi a terminálon, a parancssorból soha. 4-8 karakter, a ~<>=|&$%\",^?' jelek\n"
        "nélkül. Az adminisztrátori jelszóhoz az adminisztrátor vagy a szuper adminisztrátor\n"
        "jelszava, a szuper adminisztrátoriéhoz a szuper adminisztrátoré kell (különben\n"
        "kód: 4).\n" },
    { "scan-operators",
        "használat: konfex-cli [kapcsolódási kapcsolók] scan-operators [--wait MÁSODPERC]\n"
        "Mobilhálózat-keresést kér a modultól: az újraindítja a modemét, és újra csatlakozik\n"
        "a hálózatra. Ezt legfeljebb MÁSODPERC-ig (180) várja, majd beolvassa és kiírja a\n"
        "modul által talált szolgáltatókat, soronként egyet: azonosító és hálózatok (GPRS,\n"
        "3G, LTE), tabulátorral tagolva. Adminisztrátori jelszó kell hozzá.\n" },
    { "time-sync",
        "használat: konfex-cli [kapcsolódási kapcsolók] time-sync [--time \"éééé-hh-nn óó:pp:mm\"]\n"
        "A modul óráját a megadott helyi időre vagy a jelen pillanatra állítja.\n"
        "Adminisztrátori jelszó kell hozzá.\n" },
    { "modules",
        "használat: konfex-cli modules [--format text|json]\n"
        "Felsorolja az ablak által vezetett nyilvántartás (a felhasználó közös mappájában lévő,\n"
        "megosztott \"ModuleManager.mm3\") moduljait név szerint: a szervere szerinti\n"
        "kapcsolódási módot, a szervert, az azonosítót (MAC azonosító, csoportkód és\n"
        "azonosító, vagy IP-cím) és az UID-t. text (alapértelmezés): tabulátorral tagolt\n"
        "oszlopok egy fejléc alatt. json: modulonként egy objektum a SIM adataival, a\n"
        "megjegyzéssel és azzal, hogy van-e tárolt jelszó (a jelszó soha). Bármelyik\n"
        "megadható a --module után. Egyetlen modullal sem kapcsolódik.\n" },
    { "info",
        "használat: konfex-cli [kapcsolódási kapcsolók] info\n"
        "Kiírja a modul típusát, főverzióját és azonosításának módját, az azonosítóját,\n"
        "a jelszó adta jogosultsági szintet (0 csak olvasás, 1 adminisztrátor, 2 szuper\n"
        "adminisztrátor), és hogy a gyári konfiguráció zárolva van-e.\n" },
    { "read",
        "használat: konfex-cli [kapcsolódási kapcsolók] read [-o FÁJL] [--format json|text]\n"
        "Beolvas minden tulajdonságot és minden rekordtáblát. -o nélkül a konfiguráció a\n"
        "szabványos kimenetre megy; -o-val egy ideiglenes fájlba, amely a végén FÁJL nevet\n"
        "kap, így sikertelen olvasás után nem marad fájl. A fájlban jelszavak és kulcsok\n"
        "vannak: csak a tulajdonosa olvashatja és írhatja (0600), a lecserélt fájl is.\n"
        "json (alapértelmezés): táblánként egy objektum, a kulcsok sorba rendezve. text: egy\n"
        "fájl [properties] szakasszal és táblánként egy [table NÉV key=MEZŐ] szakasszal,\n"
        "tabulátorral tagolva, az utolsó sora \"# end\" (enélkül a fájlt csonkának veszi).\n"
        "A rekordok a modul által tárolt mezőket tartalmazzák, úgy, ahogy a modul tárolja\n"
        "(ISEN és OSEN ezredmásodpercben): ezeket kell szerkeszteni. Az ablak által\n"
        "átszámolva mutatott értékek (ISEN.DISPLAY és egysége, RP1.DISPLAY, egy sablon\n"
        "PR1_CHANNEL mezője, …) nincsenek a fájlban: egy sablon helye PR1, \"CSATORNA,KÖTELEZŐ\"\n"
        "alakban. A modulból olvasott érték egészben marad, akkor is, ha hosszabb annál,\n"
        "amit a program egy felhasználónak beírni enged.\n" },
    { "get",
        "használat: konfex-cli [kapcsolódási kapcsolók] get KULCS...\n"
        "Beolvassa a konfigurációt, és kulcsonként kiírja: KULCS=ÉRTÉK (a mutatott\n"
        "kísérőmezők, például KULCS.DISPLAY, is lekérdezhetők).\n" },
    { "set",
        "használat: konfex-cli [kapcsolódási kapcsolók] set KULCS=ÉRTÉK...\n"
        "Beolvassa a konfigurációt, minden értéket ellenőriz a szerkesztők szabályai és a\n"
        "kapcsolat jogai szerint (egy elutasítás esetén semmi sem megy ki), az értékeket úgy\n"
        "állítja be, ahogy a szerkesztők (átszámítások, kísérőmezők és szabályok), és csak a\n"
        "megváltozott tulajdonságokat írja. KULCS a modul kulcsa (a modul által tárolt\n"
        "érték) vagy a mutatott kísérője (KULCS.DISPLAY, KULCS.HEX), amelyből a program a\n"
        "kulcs értékét számolja. Amit a program a táblákban magától kiegészít (a hanghelyek\n"
        "tizenötig), az csak egy teljes fájl írásával megy ki. A modul értékével egyező\n"
        "érték nem változás, akármilyen hosszú.\n" },
    { "write",
        "használat: konfex-cli [kapcsolódási kapcsolók] write FÁJL\n"
        "Beolvassa a modult, a FÁJL értékeit (a read által készített, szerkesztett vagy\n"
        "szerkesztetlen fájl) beviszi a konfigurációba, és csak az eltéréseket írja. A csak a\n"
        "FÁJL-ban lévő rekordokat hozzáadja, a belőle hiányzókat törli, az ablak szabályai\n"
        "szerint: a DEFAULT sablon és használt sablon nem törölhető, a bemenetekhez, a\n"
        "hanghelyekhez és a hálózati szolgáltatókhoz nem adható és belőlük nem törölhető\n"
        "rekord. A fájl a modul által tárolt mezőket adja; egy mutatott, átszámolt mező\n"
        "(ISEN.DISPLAY, …) a fájlban elutasítást okoz. Elutasított változás esetén semmi sem\n"
        "megy ki (kód: 5).\n" },
    { "diff",
        "használat: konfex-cli [kapcsolódási kapcsolók] diff FÁJL\n"
        "           konfex-cli diff FÁJL1 FÁJL2\n"
        "Kilistázza a tulajdonság- és rekordeltéréseket a modul és a FÁJL, vagy két fájl\n"
        "között (ehhez nem kell modul). Kilépési kód 0, ha egyeznek, 1, ha eltérnek. A fájl\n"
        "lehet a read által készített JSON vagy szöveges fájl, vagy az export által készített\n"
        "konfigurációs fájl.\n" },
    { "export",
        "használat: konfex-cli [kapcsolódási kapcsolók] export FÁJL\n"
        "Beolvassa a modult, és a konfigurációját konfigurációs fájlba menti (\".cfgor\", az\n"
        "ablak exportja): jelszóval védett ZIP archívum. A FÁJL csak akkor cserélődik le, ha\n"
        "az egész archívum kiíródott.\n" },
    { "status",
        "használat: konfex-cli [kapcsolódási kapcsolók] status [--format json|text]\n"
        "Lekérdezi a modul állapotát, és csoportonként kiírja: minden elem felirata, kulcsa és\n"
        "az értéke úgy, ahogy az ablak mutatja (text, alapértelmezés), vagy JSON tömbként,\n"
        "elemenként group, key, caption, value (ahogy a modul küldte) és text mezővel.\n" },
    { "events",
        "használat: konfex-cli [kapcsolódási kapcsolók] events [--last N|all] [--follow]\n"
        "Beolvassa a modul legújabb N eseményét (alapból 10, --last all esetén mindet), és\n"
        "soronként egyet ír ki, a legrégebbivel kezdve: idő, azonosító, eseménykód, név és\n"
        "minden értesítési csatorna kézbesítési állapota, tabulátorral tagolva. --follow\n"
        "esetén a modul új eseményeit is kiírja, amíg meg nem szakítják (Ctrl+C); kilépés\n"
        "előtt a modul eseményjelentései kikapcsolnak.\n" },
    { "import",
        "használat: konfex-cli [kapcsolódási kapcsolók] import FÁJL\n"
        "Beolvassa a modult, betölti a FÁJL konfigurációs fájlt (\".cfgor\", \".cfgz4\",\n"
        "\".cfgz6\") és kiírja: a modul táblái kiürülnek, és a fájl minden rekordja újként megy\n"
        "ki; a modul megtartja a saját MAC címét és zárolt tulajdonságait. Más eszközcsalád\n"
        "fájlja, sérült fájl vagy elutasított érték esetén semmi sem megy ki (kód: 5); más\n"
        "vagy ismeretlen programverzió fájlja figyelmeztetéssel íródik. Minden tulajdonságot\n"
        "elküld: szuper adminisztrátori jelszó kell hozzá.\n" },
    { "firmware",
        "használat: konfex-cli [kapcsolódási kapcsolók] firmware FÁJL\n"
        "Ellenőrzi a FÁJL firmware fájlt (\".tf3\") egészében, mielőtt a modulhoz nyúlna: hat\n"
        "sor, a csatlakozó modul fajtájának és kiadásának megfelelő Kestrel4 hardvertípus,\n"
        "pozitív méret és ennyi bájtnyi, hexadecimális számjegyekből álló kép. Elutasított\n"
        "fájl esetén semmi sem megy ki. Ezután ellenőrzött darabokban feltölti a képet, a\n"
        "végén a méretével és ellenőrzőösszegével; a modul ellenőrzi, alkalmazza a firmware-t\n"
        "és újraindul. Ha a modul egy darabot ismételten elutasít, a feltöltés véget ér\n"
        "(kód: 5), sosem csendben.\n" },
    { "voice",
        "használat: konfex-cli [kapcsolódási kapcsolók] voice HELY FÁJL\n"
        "           konfex-cli [kapcsolódási kapcsolók] voice HELY --delete\n"
        "Az ffmpeg programmal átalakítja a FÁJL hangfájlt (8000 Hz, mono G.726, legfeljebb\n"
        "10 másodperc), törli a HELY hanghelyet (1-től), beírja a hangot, és a hanghelyet a\n"
        "fájlról nevezi el. A --delete törli a hanghelyet, és \"Audio HELY\" nevet ad neki. A\n"
        "modul hanglistáján túli hely, hang nélküli fájl vagy sikertelen ffmpeg esetén a\n"
        "hanghelyre semmi sem megy ki (kód: 5); a törlés utáni hiba üresen hagyja a helyet.\n" },
};

} // namespace

// Accepts "hu" or "en" in any letter case, so "HU" and "En" pass. Any other name, an empty one
// included, returns false and leaves _Language as the caller set it.
bool ParseLanguage(const QString &_Name, TLanguage &_Language)
{
    if (_Name.compare(QLatin1String("hu"), Qt::CaseInsensitive) == 0)
        _Language = lnHungarian;
    else if (_Name.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
        _Language = lnEnglish;
    else
        return false;
    // Reached only after one of the two names set _Language.
    return true;
}

TLanguage EnvironmentLanguage()
{
    // Only an exact, case-sensitive "hu" from TLocalizer::EnvironmentLanguage selects Hungarian;
    // any other result, an empty one included, falls back to English.
    return TLocalizer::EnvironmentLanguage() == QLatin1String("hu") ? lnHungarian : lnEnglish;
}

QString Code(TLanguage _Language)
{
    // Gives back the names ParseLanguage accepts. Every value other than lnHungarian yields "en".
    return _Language == lnHungarian ? QStringLiteral("hu") : QStringLiteral("en");
}

QString Translate(const QString &_Text, TLanguage _Language)
{
    // English needs no lookup because the catalog's keys are the English texts themselves.
    // Hungarian starts ToHungarian at depth 0, so a caller can pass any message and gets it back
    // unchanged when no entry fits.
    return _Language == lnHungarian ? ToHungarian(_Text, 0) : _Text;
}

// Returns a pointer to static text that stays valid for the whole program run. For an unknown
// command it returns nullptr, which the caller must check before use.
const char *HungarianHelp(const QString &_Command)
{
    // An empty name asks for the general help rather than one command's.
    if (_Command.isEmpty())
        return c_MainHelp;
    // Linear, exact-match scan; the first pair whose name equals _Command is returned.
    for (const auto &[command, text] : c_CommandHelp) {
        if (_Command == QLatin1String(command))
            return text;
    }
    // No pair has this name.
    return nullptr;
}

} // namespace CliTexts
