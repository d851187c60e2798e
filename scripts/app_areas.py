#!/usr/bin/env python3
"""Reads app/areas.txt.

  app_areas.py cmake <app dir> <out.cmake>   writes the source list of every area library
  app_areas.py check <repo dir> <stamp>      refuses includes that cross areas the wrong way, kit/
                                             or engine/ code that includes the app, the retired
                                             forms below in app/, and dynamic_cast outside CAST_ALLOWED
Both refuse an areas.txt pattern that places no source.
"""
import fnmatch
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"(app/[^"]+)"', re.M)

# Forms the app has given up for one shared way; each with what to use instead.
RETIRED = [
    ("shared flag", re.compile(r'(shared_ptr|make_shared)<bool>'),
     "a shared bool as a lifetime flag: use kit::LifeGuard and its tokens"),
    ("static from container", re.compile(r'\bstatic\s[^;()]*=\s*new\s[^;]*\bcontainer\b'),
     "a process-wide static built from a container: keep the value in a provider"),
    ("network manager",
     re.compile(r'(new\s+QNetworkAccessManager\b|make_shared<QNetworkAccessManager>|QNetworkAccessManager\s+\w+\s*;)'),
     "a network manager of its own: fetch outside addresses through kit::http::OutsideFetcher"),
    # A guard on `this` only: a QPointer to a child widget or a dialog is another object's handle. A QPointer<QWidget>
    # made from `this` on the spot is the context the snack bar asks for, not a guard.
    ("guard on this", re.compile(r'\bQPointer\s*(<[^<>;]*>)?\s*\w+\s*(\(\s*this\s*\)|\{\s*this\s*\}|=\s*this\b)'
                                 r'|\bQPointer\s*(<\s*(?!QWidget\s*>)[^<>;]*>)?\s*(\(\s*this\s*\)|\{\s*this\s*\})'),
     "a QPointer to this as a lifetime guard: take a token of a kit::LifeGuard member (declared last)"),
    ("guard on this", re.compile(r'\bweak_from_this\s*\('),
     "a weak pointer to this as a lifetime guard: take a token of a kit::LifeGuard member (declared last)"),
    ("raw key", re.compile(r'(->|\.)\s*(getBool|getString|getInt|getDouble|getStringList|raw|'
                r'setBool|setString|setInt|setDouble|setStringList|setRaw)\s*\('),
     "a preference read or written by its raw key: declare it as a kit::prefs::Pref (or MemberPref) in "
     "app/storage/local_prefs.h and use its read() and write()"),
    ("QSettings", re.compile(r'\bQSettings\b'),
     "a setting kept in QSettings: declare it as a kit::prefs::Pref in app/storage/local_prefs.h"),
    ("decode in place", re.compile(r'\b(QImage|QPixmap|QBitmap)::fromData\s*\(|\bloadFromData\s*\('),
     "picture bytes decoded in place, on the window's thread, at full size: decode them with decodeImage or a "
     "ScaledPicture (app/images/image_decoder.h), off that thread, within the pixel bound, at the size shown"),
    ("picture reader", re.compile(r'\bQImageReader\b'),
     "a picture reader of its own: decode with decodeImage or a ScaledPicture (app/images/image_decoder.h); "
     "only the app's own assets and files the member picks on this machine are read elsewhere"),
    ("row faces", re.compile(r'QPersistentModelIndex\s*,\s*QAccessible::Id\b'),
     "a list's rows kept as accessible interfaces of its own: announce them with kit::ui::announceRows, "
     "giving it the rows' actions"),
    # A JSON string or key (get_string(), as_string(), key(), or a string's data() with its size, or its c_str())
    # decoded by hand, anywhere in the statement the call starts.
    ("JSON text by hand",
     re.compile(r'\bQString::(fromUtf8|fromStdString)\s*\((?=[^;{}]*?(\b(get_string|as_string|if_string)\s*\(|'
                r'\.key\s*\(\s*\)|\.c_str\s*\(|\.data\s*\(\s*\)\s*,))'),
     "a JSON string or key decoded by hand, which drops a leading U+FEFF (and with c_str() stops at a NUL): "
     "read it with kit::toQString"),
]
# Files that still hold a retired form until they move to the shared way, with the forms they may hold; none
# may be added.
RETIRED_PENDING: dict[str, set[str]] = {}
# Files where a retired form is the right one: the declarations themselves, reading the system's own
# appearance setting, which the app does not store, and pictures that do not come over the network.
RETIRED_ALLOWED = {
    "raw key": {"storage/local_prefs.h"},
    "QSettings": {"storage/local_prefs.h", "theme/system_appearance.cpp"},
    # The shared decoder itself; the bundled assets; photos the member picks, shrunk on a worker before upload.
    "picture reader": {"images/picture_decode.cpp", "images/picture_input.cpp", "widgets/screen_assets.cpp",
                       "screens/me/profile_image_section.cpp", "screens/home/tools/tool_press_runner.cpp"},
}

# dynamic_cast reads type information, which a library built without it (the web engine) does not carry, and
# Qt hands the client such objects (to accessibility factories, event filters, focus handlers): a QObject is
# identified by its meta-object (qobject_cast, inherits), an accessible interface as kit::ui::OwnAccessible
# does. Casts among the client's own non-Qt types, which never meet such an object, are listed here.
CAST = re.compile(r'\bdynamic_cast\s*<')
CAST_DIRS = ("app", "kit", "engine", "plugins", "host")
CAST_ALLOWED = {
    # The errors the client's own requests throw.
    "app/api/error_messages.cpp", "app/api/meeting_note_api.cpp",
    "app/screens/home/meeting_note/meeting_note_record_screen.cpp",
    # A chart painter against the one it replaces.
    "app/screens/board/charts/chart_painters.cpp",
    # The providers' own nodes and keys.
    "kit/state/provider.h", "kit/state/provider_container.h",
}


def casts(repo):
    for top in CAST_DIRS:
        for root, _, files in os.walk(os.path.join(repo, top)):
            if "node_modules" in root:
                continue
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(root, name)
                rel = os.path.relpath(path, repo).replace(os.sep, "/")
                if rel in CAST_ALLOWED:
                    continue
                text = open(path, encoding="utf-8", errors="replace").read()
                for line in sorted({text.count("\n", 0, m.start()) + 1 for m in CAST.finditer(text)}):
                    yield (f"{rel}:{line}: a dynamic_cast, which crashes on an object of a library built without "
                           "type information: identify a QObject with qobject_cast or inherits")


def load(app_dir):
    areas = []
    with open(os.path.join(app_dir, "areas.txt"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) < 4:
                sys.exit(f"areas.txt:{number}: expected: area library may-include... sources...")
            name, library = parts[0], parts[1]
            rest = parts[2:]
            # "may include" ends where the first source pattern (with "/", "*" or ".") begins.
            allowed, patterns = [], []
            for word in rest:
                (patterns if patterns or "/" in word or "*" in word or "." in word else allowed).append(word)
            areas.append({"name": name, "library": library,
                          "allowed": [] if allowed == ["-"] else allowed, "patterns": patterns})
    return areas


def specificity(pattern):
    return (0 if pattern.endswith("/") else 1, len(pattern))


def area_of(areas, rel):
    best, best_key = None, None
    for area in areas:
        for pattern in area["patterns"]:
            if pattern.endswith("/"):
                hit = rel.startswith(pattern)
            else:
                hit = fnmatch.fnmatchcase(rel, pattern)
            if hit and (best_key is None or specificity(pattern) > best_key):
                best, best_key = area, specificity(pattern)
    return best


def sources(app_dir):
    for root, _, files in os.walk(app_dir):
        for name in files:
            if name.endswith((".cpp", ".h")):
                yield os.path.relpath(os.path.join(root, name), app_dir).replace(os.sep, "/")


def unmatched(areas, rels):
    """The patterns that hold no source: a stale or misspelt line places nothing."""
    missing = []
    for area in areas:
        for pattern in area["patterns"]:
            if pattern.endswith("/"):
                hit = any(rel.startswith(pattern) for rel in rels)
            else:
                hit = any(fnmatch.fnmatchcase(rel, pattern) for rel in rels)
            if not hit:
                missing.append(f"{pattern} ({area['name']})")
    return missing


def refuse_unmatched(areas, rels):
    missing = unmatched(areas, rels)
    if missing:
        sys.exit("app/areas.txt: no source matches " + ", ".join(missing))


def write_cmake(app_dir, out):
    areas = load(app_dir)
    refuse_unmatched(areas, list(sources(app_dir)))
    libraries = {}
    unassigned = []
    for rel in sorted(sources(app_dir)):
        if rel == "entry.cpp":
            continue
        area = area_of(areas, rel)
        if area is None:
            unassigned.append(rel)
            continue
        libraries.setdefault(area["library"], []).append(rel)
    if unassigned:
        sys.exit("app/areas.txt: no area holds " + ", ".join(unassigned))
    order = []
    for area in areas:
        if area["library"] not in order:
            order.append(area["library"])
    deps = {}
    by_name = {a["name"]: a for a in areas}
    for area in areas:
        for other in area["allowed"]:
            lib = by_name[other]["library"] if other in by_name else other
            if lib != area["library"]:
                deps.setdefault(area["library"], set()).add(lib)
    text = ["# Generated from app/areas.txt by scripts/app_areas.py."]
    text.append("set(VL_APP_AREA_LIBRARIES " + " ".join(order) + ")")
    for lib in order:
        files = " ".join("${CMAKE_CURRENT_SOURCE_DIR}/" + f for f in libraries.get(lib, []))
        text.append(f"set(VL_APP_AREA_{lib}_SOURCES {files})")
        text.append(f"set(VL_APP_AREA_{lib}_DEPENDS " + " ".join(sorted(deps.get(lib, []))) + ")")
    content = "\n".join(text) + "\n"
    if not os.path.exists(out) or open(out, encoding="utf-8").read() != content:
        with open(out, "w", encoding="utf-8") as f:
            f.write(content)


def check(repo, stamp):
    app_dir = os.path.join(repo, "app")
    areas = load(app_dir)
    by_name = {a["name"]: a for a in areas}
    rels = sorted(sources(app_dir))
    refuse_unmatched(areas, rels)
    problems = []
    for rel in rels:
        area = area_of(areas, rel)
        if area is None:
            continue
        allowed = {area["name"]}
        for word in area["allowed"]:
            if word in by_name:
                allowed.add(word)
            else:
                allowed.update(a["name"] for a in areas if a["library"] == word)
        text = open(os.path.join(app_dir, rel), encoding="utf-8").read()
        for target in INCLUDE.findall(text):
            target_area = area_of(areas, target[len("app/"):])
            if target_area is None or target_area["name"] in allowed:
                continue
            problems.append(f"app/{rel} ({area['name']}) includes {target} ({target_area['name']})")
        for form, pattern, why in RETIRED:
            if form in RETIRED_PENDING.get(rel, ()):
                continue
            if rel in RETIRED_ALLOWED.get(form, ()):
                continue
            lines = sorted({text.count("\n", 0, m.start()) + 1 for m in pattern.finditer(text)})
            problems.extend(f"app/{rel}:{line}: {why}" for line in lines)
    for lower in ("kit", "engine", "plugins"):
        for root, _, files in os.walk(os.path.join(repo, lower)):
            if "node_modules" in root:
                continue
            for name in files:
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(root, name)
                    if INCLUDE.search(open(path, encoding="utf-8", errors="replace").read()):
                        problems.append(f"{os.path.relpath(path, repo)} includes the app")
    problems.extend(casts(repo))
    if problems:
        sys.stderr.write("Includes that cross areas the wrong way (see app/areas.txt), or retired forms:\n  " +
                         "\n  ".join(problems) + "\n")
        sys.exit(1)
    with open(stamp, "w", encoding="utf-8") as f:
        f.write("ok\n")


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("cmake", "check"):
        sys.exit(__doc__)
    (write_cmake if sys.argv[1] == "cmake" else check)(sys.argv[2], sys.argv[3])
