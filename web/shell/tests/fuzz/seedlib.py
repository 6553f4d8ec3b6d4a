"""What the seed scripts share: each writes its first inputs into the corpus folder it is
given, one file per input, named by its content."""

import hashlib
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def write(seeds):
    corpus = sys.argv[1]
    for seed in seeds:
        with open(os.path.join(corpus, hashlib.sha1(seed).hexdigest()), "wb") as out:
            out.write(seed)


def url_inputs():
    """Every input of the URL conformance data, as UTF-8."""
    with open(
        os.path.join(HERE, "..", "url", "data", "urltestdata.json"), encoding="utf-8"
    ) as data:
        cases = json.load(data)
    return [c["input"].encode("utf-8", "replace") for c in cases if isinstance(c, dict)]
