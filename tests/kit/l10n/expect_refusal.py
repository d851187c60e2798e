#!/usr/bin/env python3
"""Runs the catalogue compiler on one table and passes only when it refuses the table with the fault the
table's first comment line names ("# expect: <text>")."""
import subprocess
import sys

generator, table = sys.argv[1], sys.argv[2]
with open(table, encoding="utf-8") as f:
    first = f.readline()
expected = first.split("expect:", 1)[1].strip()
result = subprocess.run([sys.executable, generator, "--languages", "en,ja,ko,zh", "--class-name", "Texts",
                         "--namespace", "t", "--header", "t/texts.h", table], capture_output=True, text=True)
print(result.stderr)
if result.returncode == 0:
    sys.exit("the compiler accepted a faulty table")
if expected not in result.stderr:
    sys.exit("refused, but not for: " + expected)
