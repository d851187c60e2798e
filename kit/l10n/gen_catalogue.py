#!/usr/bin/env python3
"""Compiles text tables into a typed C++ catalogue.

Each table is tab-separated: a header row "key<TAB>en<TAB>ja<TAB>ko<TAB>zh" (the languages given with
--languages, in any column order), then one row per text. Lines starting with "#" and blank lines are skipped.
A text may hold placeholders "{name}" and plural choices "{n, plural, one {...} other {...}}" (categories zero,
one, two, few, many, other, or exact values "=0"); a placeholder that selects a plural is a number, every
other one is text. "\\n" in a cell is a line break.

The build fails (exit status 1, one "file:line: message" per fault) when a key is repeated or not an
identifier, a language is missing or empty, placeholders differ between languages, or a message is malformed.
"""
import argparse
import os
import re
import sys

CATEGORIES = ("zero", "one", "two", "few", "many", "other")
IDENT = re.compile(r"^[a-z][A-Za-z0-9]*$")
CXX_RESERVED = {
    "and", "auto", "bool", "break", "case", "catch", "char", "class", "const", "continue", "default", "delete",
    "do", "double", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "not", "operator", "or", "private",
    "protected", "public", "register", "return", "short", "signed", "sizeof", "static", "struct", "switch",
    "template", "this", "throw", "true", "try", "typedef", "typename", "union", "unsigned", "using", "virtual",
    "void", "volatile", "while", "localeName", "of", "delegate",
}


class MessageError(Exception):
    pass


# A message is a list of nodes: ("text", str), ("arg", name), ("plural", name, [(selector, nodes)]).
def parse_message(text):
    nodes, pos = _parse_nodes(text, 0, top=True)
    if pos != len(text):
        raise MessageError("unexpected '}' at column %d" % (pos + 1))
    return nodes


def _parse_nodes(text, pos, top):
    nodes = []
    buf = []
    while pos < len(text):
        ch = text[pos]
        if ch == "{":
            if buf:
                nodes.append(("text", "".join(buf)))
                buf = []
            node, pos = _parse_placeholder(text, pos + 1)
            nodes.append(node)
        elif ch == "}":
            if top:
                raise MessageError("unbalanced '}' at column %d" % (pos + 1))
            break
        else:
            buf.append(ch)
            pos += 1
    if buf:
        nodes.append(("text", "".join(buf)))
    return nodes, pos


def _parse_placeholder(text, pos):
    end = pos
    while end < len(text) and text[end] not in ",}{":
        end += 1
    if end >= len(text):
        raise MessageError("unclosed '{'")
    name = text[pos:end].strip()
    if not IDENT.match(name):
        raise MessageError("bad placeholder name '%s'" % name)
    if text[end] == "}":
        return ("arg", name), end + 1
    if text[end] == "{":
        raise MessageError("unexpected '{' in placeholder '%s'" % name)
    # "{name, plural, sel {..} sel {..}}"
    rest = text[end + 1:]
    m = re.match(r"\s*plural\s*,", rest)
    if not m:
        raise MessageError("only plural choices are supported in '{%s, ...}'" % name)
    pos = end + 1 + m.end()
    branches = []
    while True:
        while pos < len(text) and text[pos].isspace():
            pos += 1
        if pos >= len(text):
            raise MessageError("unclosed plural choice '%s'" % name)
        if text[pos] == "}":
            pos += 1
            break
        sel_end = pos
        while sel_end < len(text) and not text[sel_end].isspace() and text[sel_end] != "{":
            sel_end += 1
        selector = text[pos:sel_end]
        if selector not in CATEGORIES and not re.match(r"^=\d+$", selector):
            raise MessageError("unknown plural selector '%s'" % selector)
        if any(s == selector for s, _ in branches):
            raise MessageError("plural selector '%s' given twice" % selector)
        pos = sel_end
        while pos < len(text) and text[pos].isspace():
            pos += 1
        if pos >= len(text) or text[pos] != "{":
            raise MessageError("plural selector '%s' needs a '{...}' branch" % selector)
        body, pos = _parse_nodes(text, pos + 1, top=False)
        if pos >= len(text):
            raise MessageError("unclosed branch '%s'" % selector)
        pos += 1
        branches.append((selector, body))
    if not any(s == "other" for s, _ in branches):
        raise MessageError("plural choice '%s' lacks an 'other' branch" % name)
    return ("plural", name, branches), pos


def placeholders(nodes, names=None, numeric=None):
    names = [] if names is None else names
    numeric = set() if numeric is None else numeric
    for node in nodes:
        if node[0] == "arg":
            if node[1] not in names:
                names.append(node[1])
        elif node[0] == "plural":
            if node[1] not in names:
                names.append(node[1])
            numeric.add(node[1])
            for _, body in node[2]:
                placeholders(body, names, numeric)
    return names, numeric


def load_tables(paths, languages):
    errors = []
    entries = {}  # key -> (where, {lang: nodes}, names, numeric)
    order = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        header = None
        for lineno, line in enumerate(lines, 1):
            where = "%s:%d" % (path, lineno)
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split("\t")
            if header is None:
                header = cells
                if header[0] != "key":
                    errors.append("%s: the header must start with 'key'" % where)
                    break
                missing = [lang for lang in languages if lang not in header]
                if missing:
                    errors.append("%s: the table lacks the language(s) %s" % (where, ", ".join(missing)))
                    break
                continue
            key = cells[0].strip()
            if not IDENT.match(key) or key in CXX_RESERVED:
                errors.append("%s: '%s' is not a usable key" % (where, key))
                continue
            if key in entries:
                errors.append("%s: key '%s' repeats %s" % (where, key, entries[key][0]))
                continue
            texts = {}
            for lang in languages:
                col = header.index(lang)
                cell = cells[col] if col < len(cells) else ""
                if not cell.strip():
                    errors.append("%s: '%s' has no %s text" % (where, key, lang))
                    continue
                try:
                    texts[lang] = parse_message(cell.replace("\\n", "\n"))
                except MessageError as e:
                    errors.append("%s: '%s' (%s): %s" % (where, key, lang, e))
            if len(texts) != len(languages):
                continue
            first = languages[0]
            names, numeric = placeholders(texts[first])
            for lang in languages[1:]:
                other_names, other_numeric = placeholders(texts[lang])
                if set(other_names) != set(names):
                    errors.append("%s: '%s' has placeholders {%s} in %s but {%s} in %s" % (
                        where, key, ", ".join(sorted(names)), first, ", ".join(sorted(other_names)), lang))
                numeric |= other_numeric
            entries[key] = (where, texts, names, numeric)
            order.append(key)
    return entries, order, errors


def cxx_string(s):
    out = []
    for ch in s:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "?":
            out.append("\\?")  # no trigraphs
        else:
            out.append(ch)
    return 'QStringLiteral("%s")' % "".join(out)


def emit_nodes(nodes, numeric, indent, target):
    lines = []
    for node in nodes:
        if node[0] == "text":
            lines.append("%s%s += %s;" % (indent, target, cxx_string(node[1])))
        elif node[0] == "arg":
            value = "QString::number(%s)" % node[1] if node[1] in numeric else node[1]
            lines.append("%s%s += %s;" % (indent, target, value))
        else:
            name, branches = node[1], node[2]
            exact = [(s, b) for s, b in branches if s.startswith("=")]
            cats = [(s, b) for s, b in branches if not s.startswith("=")]
            first = True
            for sel, body in exact:
                lines.append("%s%sif (%s == %s) {" % (indent, "" if first else "} else ", name, sel[1:]))
                lines.extend(emit_nodes(body, numeric, indent + "    ", target))
                first = False
            if first:
                lines.append("%s{" % indent)
            else:
                lines.append("%s} else {" % indent)
            inner = indent + "    "
            lines.append("%sswitch (::vl::kit::l10n::pluralCategory(localeName, %s)) {" % (inner, name))
            for sel, body in cats:
                if sel == "other":
                    continue
                lines.append("%scase ::vl::kit::l10n::PluralCategory::%s: {" % (inner, sel.capitalize()))
                lines.extend(emit_nodes(body, numeric, inner + "    ", target))
                lines.append("%s    break;" % inner)
                lines.append("%s}" % inner)
            lines.append("%sdefault: {" % inner)
            lines.extend(emit_nodes(dict(branches)["other"], numeric, inner + "    ", target))
            lines.append("%s    break;" % inner)
            lines.append("%s}" % inner)
            lines.append("%s}" % inner)
            lines.append("%s}" % indent)
    return lines


def signature(key, names, numeric):
    params = ", ".join(("qint64 %s" if n in numeric else "const QString& %s") % n for n in names)
    return "QString %s(%s) const" % (key, params)


def generate(entries, order, languages, cls, namespace, header_include, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    guard_classes = []
    h = []
    h.append("// Generated from the text tables; do not edit.")
    h.append("#pragma once")
    h.append("")
    h.append("#include <QString>")
    h.append("")
    h.append("#include <utility>")
    h.append("")
    h.append('#include "kit/l10n/localizations_delegate.h"')
    h.append("")
    h.append("class QWidget;")
    h.append("")
    h.append("namespace %s {" % namespace)
    h.append("")
    h.append("class %s {" % cls)
    h.append("public:")
    h.append("    virtual ~%s() = default;" % cls)
    h.append("")
    h.append("    // The catalogue of the localization scope around the given widget.")
    h.append("    static const %s& of(const QWidget* context);" % cls)
    h.append("    // The loader the localization scope uses.")
    h.append("    static const ::vl::kit::l10n::LocalizationsDelegate<%s>& delegate();" % cls)
    h.append("")
    h.append("    // Canonical language of this catalogue; plural rules are chosen by it.")
    h.append("    const QString localeName;")
    h.append("")
    for key in order:
        _, _, names, numeric = entries[key]
        h.append("    virtual %s = 0;" % signature(key, names, numeric))
    h.append("")
    h.append("protected:")
    h.append("    explicit %s(QString locale) : localeName(std::move(locale)) {}" % cls)
    h.append("};")
    for lang in languages:
        sub = cls + lang[0].upper() + lang[1:]
        guard_classes.append(sub)
        h.append("")
        h.append("class %s final : public %s {" % (sub, cls))
        h.append("public:")
        h.append('    %s() : %s(QStringLiteral("%s")) {}' % (sub, cls, lang))
        for key in order:
            _, _, names, numeric = entries[key]
            h.append("    %s override;" % signature(key, names, numeric))
        h.append("};")
    h.append("")
    h.append("} // namespace %s" % namespace)
    write_if_changed(os.path.join(out_dir, os.path.basename(header_include)), "\n".join(h) + "\n")

    for lang in languages:
        sub = cls + lang[0].upper() + lang[1:]
        c = ["// Generated from the text tables; do not edit.",
             '#include "%s"' % header_include, "",
             '#include "kit/l10n/plural_rules.h"', "",
             "namespace %s {" % namespace, ""]
        for key in order:
            _, texts, names, numeric = entries[key]
            nodes = texts[lang]
            c.append("%s {" % signature(key, names, numeric).replace("QString %s(" % key, "QString %s::%s(" % (sub, key), 1))
            unused = [n for n in names if not _uses(nodes, n)]
            for n in unused:
                c.append("    Q_UNUSED(%s);" % n)
            if len(nodes) == 1 and nodes[0][0] == "text":
                c.append("    return %s;" % cxx_string(nodes[0][1]))
            else:
                c.append("    QString text;")
                c.extend(emit_nodes(nodes, numeric, "    ", "text"))
                c.append("    return text;")
            c.append("}")
            c.append("")
        c.append("} // namespace %s" % namespace)
        write_if_changed(os.path.join(out_dir, "%s_%s.cpp" % (os.path.splitext(os.path.basename(header_include))[0], lang)),
                         "\n".join(c) + "\n")


def _uses(nodes, name):
    for node in nodes:
        if node[0] in ("arg", "plural") and node[1] == name:
            return True
        if node[0] == "plural" and any(_uses(b, name) for _, b in node[2]):
            return True
    return False


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--languages", required=True, help="comma-separated, first is the reference language")
    ap.add_argument("--class-name", required=True)
    ap.add_argument("--namespace", required=True)
    ap.add_argument("--header", required=True, help="include path of the generated header")
    ap.add_argument("--out-dir", help="where to write; omit to only check the tables")
    ap.add_argument("tables", nargs="+")
    args = ap.parse_args()
    languages = [l.strip() for l in args.languages.split(",") if l.strip()]
    entries, order, errors = load_tables(args.tables, languages)
    if errors:
        for e in errors:
            print(e, file=sys.stderr)
        print("catalogue: %d fault(s); nothing generated" % len(errors), file=sys.stderr)
        return 1
    if args.out_dir:
        generate(entries, order, languages, args.class_name, args.namespace, args.header, args.out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
