"""The installer's screen layout for the Python drivers, read from ui/screen_layout.h so
that the tests and the installer take their positions from one place. Values are the
header's (columns and rows counting from 1)."""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                      "ui", "screen_layout.h")


def _read():
    values = {}
    with open(HEADER) as header:
        for name, expression in re.findall(r"const uint8_t ([A-Z_]+) = ([^;\[{]+);", header.read()):
            # Each value is a number or a sum of earlier ones.
            values[name] = eval(expression, {"__builtins__": {}}, dict(values))
    return values


globals().update(_read())
