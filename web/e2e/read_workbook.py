"""Reads a workbook back as a spreadsheet program would and prints what it holds as JSON:
the sheets, the frozen cell, the column widths and every cell with its type, number format,
boldness and wrapping. Used by the browser tests of the table files."""

import datetime
import json
import sys
import warnings

import openpyxl

# openpyxl warns about whatever it had to guess or repair; a sound file gives it nothing to say.
warnings.simplefilter("error")

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active


def value(cell):
    if isinstance(cell.value, datetime.datetime):
        return cell.value.date().isoformat()
    return cell.value


print(
    json.dumps(
        {
            "sheets": book.sheetnames,
            "frozen": sheet.freeze_panes,
            "widths": {k: d.width for k, d in sorted(sheet.column_dimensions.items())},
            "cells": [
                [
                    {
                        "value": value(c),
                        "type": c.data_type,
                        "format": c.number_format,
                        "bold": bool(c.font.b),
                        "wrap": bool(c.alignment.wrap_text),
                    }
                    for c in row
                ]
                for row in sheet.iter_rows()
            ],
        },
        ensure_ascii=False,
    )
)
