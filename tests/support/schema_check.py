#!/usr/bin/python3
"""Validates JSON documents against the published schemas with Debian's python3-jsonschema.

    schema_check.py SCHEMA[#/JSON/POINTER] [FILE]

FILE (standard input without it) holds one JSON document, or with --lines one document
per non-empty line. References between the schema files resolve to the files beside
SCHEMA. Prints every failure with the document's number and exits 1 if there was one.
"""
import json
import pathlib
import sys

import jsonschema


def main(argv):
    lines = "--lines" in argv
    args = [a for a in argv[1:] if a != "--lines"]
    if not args or len(args) > 2:
        print(__doc__, file=sys.stderr)
        return 2
    target, _, pointer = args[0].partition("#")
    schema_path = pathlib.Path(target).resolve()
    store = {}
    for path in schema_path.parent.glob("*.json"):
        store[path.as_uri()] = json.loads(path.read_text(encoding="utf-8"))
    root = store[schema_path.as_uri()]
    resolver = jsonschema.RefResolver(base_uri=schema_path.as_uri(), referrer=root, store=store)
    schema = resolver.resolve("#" + pointer)[1] if pointer else root
    validator_class = jsonschema.validators.validator_for(root)
    validator_class.check_schema(root)
    validator = validator_class(schema, resolver=resolver)

    text = open(args[1], encoding="utf-8").read() if len(args) == 2 else sys.stdin.read()
    documents = [t for t in text.split("\n") if t.strip()] if lines else [text]
    failures = 0
    for number, document in enumerate(documents, 1):
        try:
            instance = json.loads(document)
        except json.JSONDecodeError as error:
            print(f"document {number}: not JSON: {error}: {document[:200]}")
            failures += 1
            continue
        for error in validator.iter_errors(instance):
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"document {number}: at /{where}: {error.message}")
            failures += 1
    print(f"{len(documents)} documents, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
