#!/usr/bin/python3
"""Turns JSON lines into one `N.key.path = value` line per leaf, sorted, so that a changed
value in a golden file shows as one changed line.

N is the line's number (from 1); array items are numbered from 0 and sort as numbers; values
stand as the input wrote them (numbers keep their digits, strings their quotes); an empty
object or array is a leaf of its own ("{}", "[]").

    flatten.py < out.jsonl > out.txt
"""
import json
import sys


class Raw(str):
    """A number kept as the text it was written as."""


def leaf_text(value):
    if isinstance(value, Raw):
        return str(value)
    if value is True:
        return "true"
    if value is False:
        return "false"
    if value is None:
        return "null"
    return json.dumps(value, ensure_ascii=False)


def walk(value, path, out):
    if isinstance(value, dict) and value:
        for key, item in value.items():
            walk(item, path + [key], out)
    elif isinstance(value, list) and value:
        for index, item in enumerate(value):
            walk(item, path + [index], out)
    elif isinstance(value, dict):
        out.append((path, "{}"))
    elif isinstance(value, list):
        out.append((path, "[]"))
    else:
        out.append((path, leaf_text(value)))


def sort_key(path):
    # Numbers before names at the same place, numbers in numeric order.
    return [(0, part, "") if isinstance(part, int) else (1, 0, part) for part in path]


def main():
    leaves = []
    for number, line in enumerate(sys.stdin.read().splitlines(), start=1):
        if not line.strip():
            continue
        try:
            value = json.loads(line, parse_int=Raw, parse_float=Raw)
        except ValueError as error:
            print(f"flatten.py: line {number} is no JSON: {error}", file=sys.stderr)
            return 1
        walk(value, [number], leaves)
    leaves.sort(key=lambda leaf: sort_key(leaf[0]))
    for path, text in leaves:
        sys.stdout.write(".".join(str(part) for part in path) + " = " + text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
