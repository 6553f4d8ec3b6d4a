#!/usr/bin/env python3
"""Kelva development backend: python3 run.py --backend-only [--port N] [--data DIR]."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kelva_dev.main import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
