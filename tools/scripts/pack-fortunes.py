#!/usr/bin/env python3
"""pack-fortunes.py [--seed N] [--files] [PACKER [-- PACKER-OPTION...]]: packs Debian's fortune
collections and says per language how they came out.

Fetches every package whose name starts with "fortunes" with `apt-get download` (nothing is
installed) into build/fortunes/debs, unpacks them with `dpkg-deb -x` into build/fortunes/root,
and runs PACKER (build/fnissare-pack when not given) over every collection under
usr/share/games/fortunes, each into a file of its own under build/fortunes/out, with its report
under build/fortunes/logs. Index files (*.dat) and the *.u8 names (links, or empty in some
packages) are left alone, and neither a symlink nor a copy of a file is packed again: the file
is packed once, under the first of its names. No program of those packages is run.

Prints in markdown a table with a row per language (the folder under fortunes/, "en" for the
top level; "off" folders count with the language they hold), the reasons stories were left
out, the rows left stranded in the Cyrillic collections against the input's own, where the
stories of the collections of drawings (names holding "ascii") were split, and two random
stories of each language as the packed records show them.

A stranded row is a row of one or two words that ends no sentence, between a row of at least
60 columns and one that goes on with the sentence (it starts with a small letter): what a
wrap leaves in the middle of a paragraph. The input is counted in characters, tabs expanded.
"""
import argparse
import collections
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
SCRATCH = REPO / "build" / "fortunes"
FORTUNES = Path("usr/share/games/fortunes")
# Folders whose name says their text is not UTF-8.
ENCODINGS = {"eo-iso3": "ISO-8859-3"}
COLUMNS = ["files", "stories in", "packed", "left out", "wrapped", "split", "transliterated",
           "with ?", "\"?\" characters", "refused"]

# Rows starting an item of a list or a line of dialogue, or an attribution.
ITEM = re.compile(r"^\s*(?:--|[-*\u2022\u2013\u2014]|\d{1,3}[.)]|\w\))(?:\s|$)")
STRANDED_LANGUAGES = ("ru", "bg")
RECORD = 1680
PAGE_ROWS = 21
CONTINUED = b"\xff\x00"
NOTE_AT = RECORD - len(CONTINUED) - len(b"(forts.)")

SUMMARY = re.compile(r": packed (\d+) stor(?:y|ies) into (\d+) records?; (.*)$")
NOTHING = re.compile(r": no story packed \((\d+) left out\); nothing written$")
NOTE = re.compile(r":(\d+): story \d+: (.*)$")


def fetch():
    debs = SCRATCH / "debs"
    debs.mkdir(parents=True, exist_ok=True)
    names = subprocess.run(["apt-cache", "pkgnames", "fortunes"], check=True,
                           capture_output=True, text=True).stdout.split()
    names = sorted(n for n in names if n.startswith("fortunes"))
    missing = [n for n in names if not list(debs.glob(n + "_*.deb"))]
    if missing:
        got = subprocess.run(["apt-get", "download", *missing], cwd=debs, capture_output=True,
                             text=True)
        if got.returncode != 0:
            sys.exit("apt-get download failed:\n" + got.stderr)
    root = SCRATCH / "root"
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir()
    packages = []
    for deb in sorted(debs.glob("fortunes*.deb")):
        subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
        packages.append(deb.name)
    return root / FORTUNES, packages


def collections_under(top):
    """The files to pack, each once, by their real names below `top`; a copy of one already
    found (a package may ship a file in two folders) is left out as a link is."""
    found, seen = [], set()
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            path = Path(folder) / name
            if name.endswith((".dat", ".u8")) or path.is_symlink():
                continue
            digest = hashlib.sha256(path.read_bytes()).digest()
            if digest not in seen:
                seen.add(digest)
                found.append(path.relative_to(top))
    return found


def language(relative):
    folders = [part for part in relative.parts[:-1] if part != "off"]
    return folders[0] if folders else "en"


def pack(packer, options, top, relative):
    out = SCRATCH / "out" / relative.parent / (relative.name + ".DAT")
    log = SCRATCH / "logs" / relative.parent / (relative.name + ".log")
    out.parent.mkdir(parents=True, exist_ok=True)
    log.parent.mkdir(parents=True, exist_ok=True)
    out.unlink(missing_ok=True)
    args = [packer, *options]
    encoding = ENCODINGS.get(relative.parts[0]) if len(relative.parts) > 1 else None
    if encoding:
        args += ["--from-encoding", encoding]
    run = subprocess.run([*args, str(top / relative), str(out)], capture_output=True)
    errors = run.stderr.decode("utf-8", "replace")
    log.write_text(errors)
    counts = collections.Counter()
    reasons = collections.Counter()
    lines = errors.splitlines()
    last = lines[-1] if lines else ""
    if m := SUMMARY.search(last):
        counts["packed"] = int(m.group(1))
        for number, what in re.findall(r"(\d+) ([a-z?\"]+(?: \"\?\")?)", m.group(3)):
            key = {"with \"?\"": "with ?", "left": "left out"}.get(what, what)
            counts[key] += int(number)
        if m2 := re.search(r"\((\d+) characters?\)", m.group(3)):
            counts["\"?\" characters"] = int(m2.group(1))
    elif m := NOTHING.search(last):
        counts["left out"] = int(m.group(1))
    else:
        counts["refused"] = 1
        reasons[("refused: " + re.sub(r"^.*?:\d+: ", "", last), str(relative))] += 1
    for line in lines[:-1]:
        if (m := NOTE.search(line)) and m.group(2).startswith("left out: "):
            # The reason without its numbers, so that alike ones count together.
            why = re.sub(r"\d+", "N", m.group(2)[len("left out: "):])
            why = re.sub(r"letters? has", "letters have", why)
            reasons[(why, f"{relative}:{m.group(1)}: {m.group(2)}")] += 1
    counts["stories in"] = counts["packed"] + counts["left out"]
    counts["files"] = 1
    return relative, counts, reasons, out if counts["packed"] else None


def unpacked_stories(packer, records):
    text = subprocess.run([packer, "--unpack", str(records), "-"], check=True,
                          capture_output=True).stdout.decode("utf-8")
    stories, story = [], []
    for line in text.split("\n"):
        if line == "%":
            stories.append("\n".join(story))
            story = []
        else:
            story.append(line)
    stories.append("\n".join(story).rstrip("\n"))
    return stories


def text_stories(text):
    """The stories of a text as lists of rows, tabs expanded and trailing blanks removed."""
    stories, story = [], []
    for line in text.split("\n"):
        if line == "%":
            stories.append(story)
            story = []
        else:
            story.append(line.expandtabs(8).rstrip())
    stories.append(story)
    return stories


def stranded(rows):
    """The rows of a story that a wrap left stranded in the middle of a paragraph."""
    found = []
    for at in range(1, len(rows) - 1):
        row, after = rows[at].strip(), rows[at + 1].strip()
        if not row or len(row.split()) > 2 or row[-1] in ".!?:;\u2026\"\u00bb)":
            continue
        if len(rows[at - 1]) < 60 or not after or ITEM.match(rows[at + 1]):
            continue
        if after[0].islower():
            found.append(at)
    return found


def count_stranded(packer, top, results):
    """Stranded rows of the input and of the records, over the collections of each language."""
    counts = collections.defaultdict(lambda: [0, 0])
    for relative, _, _, out in results:
        name = language(relative)
        if name not in STRANDED_LANGUAGES or not out:
            continue
        text = (top / relative).read_text("utf-8", "replace")
        counts[name][0] += sum(len(stranded(rows)) for rows in text_stories(text))
        packed = unpacked_stories(packer, out)
        counts[name][1] += sum(len(stranded(rows.split("\n"))) for rows in packed)
    return counts


def page_rows(record):
    """How many rows of a record are the story's: a page that goes on pads with byte 0."""
    if not record.endswith(CONTINUED):
        return PAGE_ROWS
    page = bytearray(record)
    page[NOTE_AT:] = bytes(RECORD - NOTE_AT)
    rows = [page[r * 80:(r + 1) * 80] for r in range(PAGE_ROWS)]
    while rows and not any(rows[-1]):
        rows.pop()
    return len(rows)


def splits(records, stories):
    """For each story over several records: its number and, for each page but the last, the
    row after which it ends and the height of the run of rows with text it cuts, 0 for none."""
    found, ends, number, row = [], [], 1, 0
    for at in range(0, len(records) - RECORD + 1, RECORD):
        record = records[at:at + RECORD]
        if record.endswith(CONTINUED):
            row += page_rows(record)
            ends.append(row)
            continue
        if ends:
            rows = stories[number - 1].split("\n")
            breaks = []
            for end in ends:
                begin, after = end, end
                while begin > 0 and rows[begin - 1].strip():
                    begin -= 1
                while after < len(rows) and rows[after].strip():
                    after += 1
                cut = end > begin and end < after
                breaks.append((end, after - begin if cut else 0))
            found.append((number, breaks))
        ends, number, row = [], number + 1, 0
    return found


def fenced(text):
    fence = "```"
    while fence in text:
        fence += "`"
    return f"{fence}text\n{text}\n{fence}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("packer", nargs="?", default=str(REPO / "build/fnissare-pack"))
    parser.add_argument("--seed", type=int, default=18, help="for the stories shown")
    parser.add_argument("--files", action="store_true", help="also a row for each file")
    parser.add_argument("options", nargs="*", help="given to the packer, after --")
    args = parser.parse_args()
    packer = str(Path(args.packer).resolve())
    if not os.access(packer, os.X_OK):
        sys.exit(f"{packer}: no packer there; build it first or name it")

    top, packages = fetch()
    files = collections_under(top)
    shutil.rmtree(SCRATCH / "out", ignore_errors=True)
    shutil.rmtree(SCRATCH / "logs", ignore_errors=True)
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda f: pack(packer, args.options, top, f), files))

    by_language = collections.defaultdict(collections.Counter)
    reasons = collections.defaultdict(collections.Counter)
    examples = {}
    for relative, counts, why, _ in results:
        by_language[language(relative)].update(counts)
        for (reason, example), n in why.items():
            reasons[language(relative)][reason] += n
            examples.setdefault((language(relative), reason), example)
    total = sum(by_language.values(), collections.Counter())

    def row(name, counts):
        return "| " + " | ".join([name] + [f"{counts[c]:,}" for c in COLUMNS]) + " |"

    print("# Debian's fortune collections, packed\n")
    print(f"Packer: `{packer}`" + (f" with `{' '.join(args.options)}`" if args.options else ""))
    print(f"Packages ({len(packages)}): " + ", ".join(p.split("_")[0] for p in packages) + "\n")
    print("| language | " + " | ".join(COLUMNS) + " |")
    print("|---|" + "---:|" * len(COLUMNS))
    for name in sorted(by_language):
        print(row(name, by_language[name]))
    print(row("**all**", total))

    if args.files:
        print("\n| file | " + " | ".join(COLUMNS) + " |")
        print("|---|" + "---:|" * len(COLUMNS))
        for relative, counts, _, _ in results:
            print(row(str(relative), counts))

    print("\n## Why stories were left out or files refused\n")
    for name in sorted(reasons):
        for why, n in reasons[name].most_common():
            print(f"- {name}: {n:,} × {why}, first `{examples[(name, why)]}`")

    print("\n## Stranded rows in the Cyrillic collections\n")
    print("| language | input | records |")
    print("|---|---:|---:|")
    for name, (given, packed) in sorted(count_stranded(packer, top, results).items()):
        print(f"| {name} | {given:,} | {packed:,} |")

    print("\n## Where the stories of drawings were split\n")
    print("A page ends after a blank row, or cuts a run of rows with text (of its height).\n")
    for relative, _, _, out in results:
        if "ascii" not in relative.name or not out:
            continue
        found = splits(out.read_bytes(), unpacked_stories(packer, out))
        breaks = [height for _, ends in found for _, height in ends]
        fitting = sum(1 for height in breaks if 0 < height < PAGE_ROWS)
        print(f"- `{relative}`: {len(found):,} stories split; of their {len(breaks):,} breaks "
              f"{breaks.count(0):,} after a blank row, {fitting:,} inside a run a page holds, "
              f"{len(breaks) - breaks.count(0) - fitting:,} inside a taller one")
        if len(found) <= 10:
            for number, ends in found:
                where = ", ".join(f"after row {end}" + (f" inside a run of {height}" if height
                                                        else " (blank)") for end, height in ends)
                print(f"  - story {number}: {where}")

    print("\n## Two stories of each language as the records show them\n")
    chance = random.Random(args.seed)
    for name in sorted(by_language):
        packed = [(relative, counts["packed"], out) for relative, counts, _, out in results
                  if language(relative) == name and out]
        weights = [n for _, n, _ in packed]
        print(f"### {name}\n")
        if not packed:
            print("Nothing packed.\n")
            continue
        for _ in range(2):
            relative, _, out = chance.choices(packed, weights)[0]
            stories = unpacked_stories(packer, out)
            number = chance.randrange(len(stories))
            print(f"`{relative}`, story {number + 1:,} of {len(stories):,} packed\n")
            print(fenced(stories[number]) + "\n")


if __name__ == "__main__":
    main()
