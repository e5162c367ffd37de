"""The string literals of C++ sources, as the program sees them.

TextsOf(source) yields (line, text) for every string literal outside
comments and #include lines, with adjacent literals joined as the compiler
joins them and every escape decoded. A literal that a macro or an
expression separates from the next stays a text of its own.
"""
import re

_PREFIX = re.compile(r'(?:u8|u|U|L)?R?"')
_SIMPLE_ESCAPES = {
    "n": "\n", "r": "\r", "t": "\t", "v": "\v", "f": "\f", "a": "\a",
    "b": "\b", "0": "\0", "\\": "\\", '"': '"', "'": "'", "?": "?",
}


def _decode(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e in "uU":
            width = 4 if e == "u" else 8
            out.append(chr(int(body[i + 2:i + 2 + width], 16)))
            i += 2 + width
        elif e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append(_SIMPLE_ESCAPES.get(e, e))
            i += 2
    return "".join(out)


def TextsOf(source):
    texts = []         # (line, text)
    joining = False    # the last token was a literal: a next one joins it
    i, line, n = 0, 1, len(source)
    at_line_start = True
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if source.startswith("//", i):
            i = source.find("\n", i)
            i = n if i < 0 else i
            continue
        if source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += source.count("\n", i, end)
            i = end
            continue
        if at_line_start and c == "#":
            # A directive; #include "file" names a file, not a text.
            end = i
            while True:
                end = source.find("\n", end)
                if end < 0 or source[end - 1] != "\\":
                    break
                end += 1
            end = n if end < 0 else end
            directive = source[i:end]
            if re.match(r"#\s*include\b", directive):
                line += directive.count("\n")
                i = end
                continue
            i += 1  # the rest of the directive is read as code
            at_line_start = False
            continue
        at_line_start = False
        m = _PREFIX.match(source, i)
        # Identifiers are read whole below, so a prefix here starts a token.
        if m:
            start_line = line
            if m.group(0).endswith('R"'):
                open_paren = source.index("(", m.end())
                delimiter = source[m.end():open_paren]
                close = source.index(")" + delimiter + '"', open_paren)
                text = source[open_paren + 1:close]
                i = close + len(delimiter) + 2
            else:
                j = m.end()
                while source[j] != '"':
                    j += 2 if source[j] == "\\" else 1
                text = _decode(source[m.end():j])
                i = j + 1
            line += text.count("\n") if m.group(0).endswith('R"') else 0
            if joining:
                texts[-1] = (texts[-1][0], texts[-1][1] + text)
            else:
                texts.append((start_line, text))
            joining = True
            continue
        if c == "'":
            j = i + 1
            while source[j] != "'":
                j += 2 if source[j] == "\\" else 1
            i = j + 1
            joining = False
            continue
        m = re.match(r"[A-Za-z_0-9]+", source[i:i + 200])
        i += len(m.group(0)) if m else 1
        joining = False
    return texts
