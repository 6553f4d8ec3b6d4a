"""Writes the URL fuzzer's first inputs into the directory given: every conformance input alone
(first byte 0), with its base (first byte 1) and as the address line of a server.txt (first
byte 2).

usage: fuzz_seeds.py CORPUS
"""

import hashlib
import json
import os
import sys


def main():
    corpus = sys.argv[1]
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "urltestdata.json")
    with open(data, encoding="utf-8") as cases:
        for case in json.load(cases):
            if not isinstance(case, dict):
                continue
            text = case["input"].encode("utf-8", "replace")
            seeds = [b"\x00" + text, b"\x02\r\n \t" + text + b" \r\nnext line\n"]
            if case.get("base"):
                seeds.append(b"\x01" + case["base"].encode("utf-8", "replace") + b"\xff" + text)
            for seed in seeds:
                with open(os.path.join(corpus, hashlib.sha1(seed).hexdigest()), "wb") as out:
                    out.write(seed)


if __name__ == "__main__":
    main()
