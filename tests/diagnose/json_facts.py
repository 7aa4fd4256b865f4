#!/usr/bin/env python3
"""Parses a JSON document (Python's json) and prints every scalar as one line path=value.

Paths join object keys and array positions with dots ("backends.0.load.loaded"); each array
also gives its length as "<path>.#". Strings print as they are (line breaks as \\n), booleans
as true/false, null as null. A document that does not parse exits with status 1.
"""
import json
import sys


def walk(path, value, out):
    if isinstance(value, dict):
        for key, item in value.items():
            walk(f"{path}.{key}" if path else key, item, out)
    elif isinstance(value, list):
        out.append(f"{path}.#={len(value)}")
        for index, item in enumerate(value):
            walk(f"{path}.{index}", item, out)
    elif isinstance(value, bool):
        out.append(f"{path}={'true' if value else 'false'}")
    elif value is None:
        out.append(f"{path}=null")
    else:
        out.append(f"{path}={str(value).replace(chr(10), chr(92) + 'n')}")


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        try:
            document = json.load(source)
        except json.JSONDecodeError as error:
            print(f"not JSON: {error}", file=sys.stderr)
            return 1
    lines = []
    walk("", document, lines)
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
