"""The installer's screen for the Python drivers: the screen size from
platform/screen_size.h and the layout from ui/screen_layout.h, so that the tests and the
installer take their sizes and positions from one place. Values are the headers'
(columns and rows counting from 1)."""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HEADERS = [os.path.join(ROOT, "platform", "screen_size.h"), os.path.join(ROOT, "ui", "screen_layout.h")]


def _read():
    values = {}
    for path in HEADERS:
        with open(path) as header:
            text = header.read()
            for name, expression in re.findall(r"const uint(?:8|16)_t ([A-Z_]+) = ([^;\[{]+);", text):
                # Each value is a number, a character or a sum of earlier ones.
                values[name] = eval(expression, {"__builtins__": {}}, dict(values))
            # The stages' tables: lists of the values above, and the labels.
            for name, items in re.findall(r"const (?:uint8_t|char\* const) (STAGE_[A-Z]+)\[\] = \{([^}]*)\};",
                                          text):
                values[name] = [eval(item.strip(), {"__builtins__": {}}, dict(values)) for item in items.split(",")]
    return values


globals().update(_read())
