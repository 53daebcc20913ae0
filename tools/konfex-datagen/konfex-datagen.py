#!/usr/bin/env python3
"""Writes the installation's data files of Konfex from the lists beside this script.

  data/TimeZoneInformations.bla  the time-zone table: the zones of timezones.tsv with their
                                 offsets and daylight-saving rules taken from the system's
                                 tz database (/usr/share/zoneinfo, through zoneinfo)
  data/CidCodeNames.bla          the Contact ID event codes of cidcodes.tsv
  data/ModemFOTA.bla             the modem firmware offers of modemfota.tsv
  Localization/hu.lng, en.lng    the TimeZone<ID> and Cid<ID> constants, between markers

The two tables are text table files (the program's tab-separated table format: UTF-8 with a
byte-order mark, CR LF, a header line of field names), so the program reads them with the
same code as the tables of its configuration files.

Only the Python 3 standard library is used. Run from anywhere:

  python3 tools/konfex-datagen/konfex-datagen.py            write the files
  python3 tools/konfex-datagen/konfex-datagen.py --check    compare only; exit 1 on a difference
"""

import argparse
import base64
import calendar
import datetime as dt
import pathlib
import sys
import zoneinfo

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
DATA = ROOT / "data"
LOCALIZATION = ROOT / "Localization"
TZDATA_VERSION_FILE = pathlib.Path("/usr/share/zoneinfo/tzdata.zi")

UTC = dt.timezone.utc
CID_TYPES = ("1", "3")  # Contact ID qualifiers: 1 new event (or opening), 3 restore (or closing)
RULE_TOLERANCE = 60  # seconds: a rule ending at 23:59 stands for a change at 24:00

TIME_ZONE_FIELDS = (
    "ID", "NAME",
    "STD_BIAS", "STD_MONTH", "STD_DAY_OF_WEEK", "STD_DAY", "STD_HOUR", "STD_MIN",
    "DLT_BIAS", "DLT_MONTH", "DLT_DAY_OF_WEEK", "DLT_DAY", "DLT_HOUR", "DLT_MIN",
)
CID_FIELDS = ("ID", "CODE", "CAPTION", "TYPE")


def warn(text):
    print("warning: " + text, file=sys.stderr)


def read_list(path, min_fields):
    """The rows of a tab-separated source list; '#' starts a comment line."""
    rows = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) < min_fields:
            sys.exit(f"{path.name}:{number}: {len(fields)} fields, at least {min_fields} expected")
        rows.append((number, fields))
    return rows


def table_file(fields, records):
    """The text table file of the program: BOM, CR LF, tab-separated, header first."""
    lines = ["\t".join(fields)]
    for record in records:
        values = [str(value) for value in record]
        for value in values:
            if any(c in value for c in "\t\r\n"):
                sys.exit(f"a value holds a tab or a line break: {value!r}")
        lines.append("\t".join(values))
    return ("\ufeff" + "\r\n".join(lines) + "\r\n").encode("utf-8")


# --- Time zones -------------------------------------------------------------------------------

def offset_at(zone, timestamp):
    """UTC offset in seconds at a UTC instant (seconds since the epoch)."""
    moment = dt.datetime.fromtimestamp(timestamp, tz=UTC).astimezone(zone)
    return int(moment.utcoffset().total_seconds())


def transitions(zone, year):
    """Every change of the UTC offset within the year: (instant, old offset, new offset)."""
    start = int(dt.datetime(year, 1, 1, tzinfo=UTC).timestamp())
    end = int(dt.datetime(year + 1, 1, 1, tzinfo=UTC).timestamp())
    step = 6 * 3600
    found = []
    here, before = start, offset_at(zone, start)
    while here < end:
        there = min(here + step, end)
        after = offset_at(zone, there)
        if after != before:
            low, high = here, there  # the first second at the new offset lies in (low, high]
            while high - low > 1:
                middle = (low + high) // 2
                if offset_at(zone, middle) == before:
                    low = middle
                else:
                    high = middle
            found.append((high, before, after))
        here, before = there, after
    return found


def week_of_month(day, month_length):
    """The week numbers a day can be named by: its occurrence, and 5 (last) when it is the last."""
    weeks = {(day - 1) // 7 + 1}
    if day + 7 > month_length:
        weeks.add(5)
    return weeks


def rule_candidates(local):
    """The month/weekday/week rules that name a local date and time (the time before the change).

    Rules count weekdays from Sunday = 0; week 5 means the last one of the month. A change at
    midnight may also be the previous day's 24:00, written as 23:59 (minutes are the finest unit).
    """
    found = set()

    def add(day, hour, minute):
        weekday = (day.weekday() + 1) % 7
        length = calendar.monthrange(day.year, day.month)[1]
        for week in week_of_month(day.day, length):
            found.add((day.month, weekday, week, hour, minute))

    add(local.date(), local.hour, local.minute)
    if local.hour == 0 and local.minute == 0:
        add(local.date() - dt.timedelta(days=1), 23, 59)
    return found


def rule_instant(rule, year, offset):
    """The UTC instant at which a rule fires in a year; offset is the local offset before it."""
    month, weekday, week, hour, minute = rule
    first_weekday = (calendar.weekday(year, month, 1) + 1) % 7
    day = 1 + (weekday - first_weekday) % 7 + (week - 1) * 7
    length = calendar.monthrange(year, month)[1]
    while day > length:
        day -= 7
    local = dt.datetime(year, month, day, hour, minute, tzinfo=UTC)
    return int(local.timestamp()) - offset


def longest_offset(zone, year):
    """The offset in effect for the longest part of the year."""
    start = int(dt.datetime(year, 1, 1, tzinfo=UTC).timestamp())
    end = int(dt.datetime(year + 1, 1, 1, tzinfo=UTC).timestamp())
    spans = {}
    here, offset = start, offset_at(zone, start)
    for instant, _, after in transitions(zone, year):
        spans[offset] = spans.get(offset, 0) + instant - here
        here, offset = instant, after
    spans[offset] = spans.get(offset, 0) + end - here
    return max(spans.items(), key=lambda item: (item[1], -item[0]))[0]


def best_rule(years, changes, old_offset):
    """The rule that matches the most years; changes maps a year to its true instant or None."""
    candidates = set()
    for year in years:
        if changes[year] is not None:
            local = dt.datetime.fromtimestamp(changes[year] + old_offset, tz=UTC).replace(tzinfo=None)
            candidates |= rule_candidates(local)
    best, best_score, best_misses = None, (-1, -1), []
    for rule in sorted(candidates):
        near = exact = 0
        misses = []
        for year in years:
            if changes[year] is None:
                misses.append(year)
                continue
            gap = abs(rule_instant(rule, year, old_offset) - changes[year])
            if gap <= RULE_TOLERANCE:
                near += 1
                exact += gap == 0
            else:
                misses.append(year)
        if (near, exact) > best_score:
            best, best_score, best_misses = rule, (near, exact), misses
    return best, best_score[0], best_misses


def zone_rule(name, reference_year, years_checked):
    """(standard offset, daylight offset or None, rule to standard, rule to daylight), in seconds.

    The rules are read off the transitions of the years from the reference year on: the
    month/weekday/week rule that matches most of them wins; a zone whose changes follow no such
    rule in at least half of the years (e.g. changes tied to the lunar calendar) gets its most
    frequent offset without daylight saving.
    """
    zone = zoneinfo.ZoneInfo(name)
    years = list(range(reference_year, reference_year + years_checked))
    pairs = {}
    per_year = {}
    for year in years:
        changes = transitions(zone, year)
        if len(changes) == 2 and changes[0][1] == changes[1][2] and changes[0][2] == changes[1][1]:
            low, high = sorted((changes[0][1], changes[0][2]))
            pairs[(low, high)] = pairs.get((low, high), 0) + 1
            per_year[year] = changes
        elif changes:
            per_year[year] = None
    if not pairs:
        if per_year:
            warn(f"{name}: offset changes without a yearly pattern; the most frequent offset is used")
        return longest_offset(zone, reference_year), None, None, None

    standard, daylight = max(pairs.items(), key=lambda item: (item[1], -item[0][0]))[0]
    to_daylight, to_standard = {}, {}
    for year in years:
        to_daylight[year] = to_standard[year] = None
        for instant, before, after in per_year.get(year) or ():
            if (before, after) == (standard, daylight):
                to_daylight[year] = instant
            elif (before, after) == (daylight, standard):
                to_standard[year] = instant
    daylight_rule, daylight_hits, daylight_misses = best_rule(years, to_daylight, standard)
    standard_rule, standard_hits, standard_misses = best_rule(years, to_standard, daylight)
    if min(daylight_hits, standard_hits) * 2 < len(years):
        warn(f"{name}: daylight saving follows no weekday rule; the most frequent offset is used")
        return longest_offset(zone, reference_year), None, None, None
    misses = sorted(set(daylight_misses) | set(standard_misses))
    if misses:
        warn(f"{name}: the rule misses the years {', '.join(map(str, misses))}")
    return standard, daylight, standard_rule, daylight_rule


def utc_prefix(offset):
    minutes = offset // 60
    sign = "-" if minutes < 0 else "+"
    return f"(UTC{sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d})"


def time_zones(reference_year, years_checked):
    """The table records and the names in both languages, in display order (west to east)."""
    zones = []
    seen_ids = set()
    for number, fields in read_list(HERE / "timezones.tsv", 4):
        zone_id, name, english, hungarian = fields[:4]
        if not zone_id.isdigit() or int(zone_id) in seen_ids:
            sys.exit(f"timezones.tsv:{number}: the ID {zone_id!r} is not a new non-negative integer")
        seen_ids.add(int(zone_id))
        standard, daylight, standard_rule, daylight_rule = zone_rule(name, reference_year, years_checked)
        bias = -standard // 60
        if daylight is None:
            record = [bias, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]
        else:
            record = [bias, *standard_rule, -(daylight - standard) // 60, *daylight_rule]
        prefix = utc_prefix(standard)
        zones.append((standard, english, int(zone_id), prefix + " " + english, prefix + " " + hungarian, record))
    if 20 not in seen_ids:
        sys.exit("timezones.tsv: the default zone, ID 20, is missing")
    zones.sort(key=lambda zone: (zone[0], zone[1]))
    records = [[zone_id, english, *record] for _, _, zone_id, english, _, record in zones]
    names = [(zone_id, english, hungarian) for _, _, zone_id, english, hungarian, _ in zones]
    return records, names


# --- Contact ID codes -------------------------------------------------------------------------

def cid_codes():
    """The table records (ID = qualifier + code) and the captions in both languages."""
    records, names = [], []
    seen = set()
    for number, fields in read_list(HERE / "cidcodes.tsv", 4):
        fields += [""] * (6 - len(fields))
        code, types, english, hungarian, english_restore, hungarian_restore = fields[:6]
        if len(code) != 3 or not code.isdigit() or code in seen:
            sys.exit(f"cidcodes.tsv:{number}: {code!r} is not a new three-digit code")
        if not types or any(t not in CID_TYPES for t in types):
            sys.exit(f"cidcodes.tsv:{number}: types {types!r}, expected 1, 3 or 13")
        seen.add(code)
        for cid_type in CID_TYPES:
            if cid_type not in types:
                continue
            if cid_type == "1":
                caption = (english, hungarian)
            else:
                caption = (english_restore or english + " restore",
                           hungarian_restore or hungarian + " helyreállása")
            cid_id = cid_type + code
            records.append([cid_id, code, caption[0], cid_type])
            names.append((cid_id, *caption))
    return records, names


# --- Modem firmware offers --------------------------------------------------------------------

def modem_fota():
    """VERSION;URL;COMMENT lines; the comment is kept as Base64 of its UTF-8 text."""
    lines = []
    for number, fields in read_list(HERE / "modemfota.tsv", 3):
        version, url, comment = fields[:3]
        if any(";" in field or "<" in field or ">" in field for field in (version, url)):
            sys.exit(f"modemfota.tsv:{number}: ';', '<' or '>' in a version or address")
        encoded = base64.b64encode(comment.encode("utf-8")).decode("ascii")
        lines.append(f"{version};{url};{encoded}")
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


# --- Language files ---------------------------------------------------------------------------

def lng_escape(text):
    text = text.replace("\\", "\\\\")
    if text != text.strip():
        sys.exit(f"a text starts or ends with a blank: {text!r}")
    return text


def replace_block(content, title, lines):
    """Puts the lines between the block's markers, or at the end of the file the first time."""
    begin = f"; --- {title}: generated by tools/konfex-datagen, do not edit by hand ---"
    end = f"; --- end of {title} ---"
    block = "\n".join([begin, *lines, end]) + "\n"
    start = content.find(begin)
    if start < 0:
        if not content.endswith("\n"):
            content += "\n"
        return content + "\n" + block
    stop = content.find(end, start)
    if stop < 0:
        sys.exit(f"the end marker of '{title}' is missing")
    stop = content.index("\n", stop) + 1 if "\n" in content[stop:] else len(content)
    return content[:start] + block + content[stop:]


def language_file(path, zone_names, cid_names, column):
    content = path.read_text(encoding="utf-8")
    zones = [f"TimeZone{zone_id}={lng_escape(texts[column])}" for zone_id, *texts in zone_names]
    cids = [f"Cid{cid_id}={lng_escape(texts[column])}" for cid_id, *texts in cid_names]
    content = replace_block(content, "time zone names", zones)
    content = replace_block(content, "Contact ID event names", cids)
    return content.encode("utf-8")


# --- Main -------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--year", type=int, default=dt.date.today().year,
                        help="the reference year of the daylight-saving rules (default: this year)")
    parser.add_argument("--years-checked", type=int, default=8,
                        help="how many years from the reference year a rule must hold for (default: 8)")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 when a file differs from what would be written")
    arguments = parser.parse_args()

    zone_records, zone_names = time_zones(arguments.year, arguments.years_checked)
    cid_records, cid_names = cid_codes()
    outputs = {
        DATA / "TimeZoneInformations.bla": table_file(TIME_ZONE_FIELDS, zone_records),
        DATA / "CidCodeNames.bla": table_file(CID_FIELDS, cid_records),
        DATA / "ModemFOTA.bla": modem_fota(),
        LOCALIZATION / "hu.lng": language_file(LOCALIZATION / "hu.lng", zone_names, cid_names, 1),
        LOCALIZATION / "en.lng": language_file(LOCALIZATION / "en.lng", zone_names, cid_names, 0),
    }

    version = "unknown"
    if TZDATA_VERSION_FILE.exists():
        version = TZDATA_VERSION_FILE.read_text(encoding="utf-8").split("\n", 1)[0].removeprefix("# version ")
    print(f"tz database {version}, reference year {arguments.year}, rules checked over "
          f"{arguments.years_checked} years: {len(zone_records)} zones "
          f"({sum(1 for record in zone_records if record[9])} with daylight saving), "
          f"{len(cid_records)} Contact ID entries")

    differ = []
    for path, content in outputs.items():
        if path.exists() and path.read_bytes() == content:
            continue
        differ.append(path)
        if not arguments.check:
            path.write_bytes(content)
    for path in differ:
        print(("differs: " if arguments.check else "written: ") + str(path.relative_to(ROOT)))
    return 1 if arguments.check and differ else 0


if __name__ == "__main__":
    sys.exit(main())
