"""Seeds the token file reader: tokens as the backend writes them, and with the white space,
byte-order mark and broken bytes a hand-edited file may hold.

usage: seeds_token_fuzz.py CORPUS
"""

import seedlib

TOKEN = "9f2c4e1a7b3d5f608192a3b4c5d6e7f8".encode()

seedlib.write(
    [
        TOKEN,
        TOKEN + b"\n",
        b" \t" + TOKEN + b"\r\n",
        "\u3000\u00a0".encode() + TOKEN + "\u2028\u0085".encode(),
        "\ufeff".encode() + TOKEN + b"\n",
        TOKEN[:8] + b" " + TOKEN[8:],
        b"\n\n",
        b"",
        TOKEN + b"\xff\n",
        b"\xc0\xaf" + TOKEN,
        b"\xed\xa0\x80" + TOKEN,
        "токен".encode() + b"\n",
    ]
)
