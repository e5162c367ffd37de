#!/usr/bin/env python3
"""The reading of texts out of the sources, and the guide check built on it."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_guide  # noqa: E402
from source_texts import TextsOf  # noqa: E402


class TextsOfTest(unittest.TestCase):
    CASES = [
        # (what, source, expected [(line, text)])
        ("wide literal", 'a = L"Merhaba";', [(1, "Merhaba")]),
        ("narrow literal", 'r = "the file";', [(1, "the file")]),
        ("adjacent literals join, across lines",
         'x = L"bir "\n    L"iki";', [(1, "bir iki")]),
        ("a macro between literals splits them",
         'x = L"Zeduzazu " VERSION L" Fix";', [(1, "Zeduzazu "), (1, " Fix")]),
        ("an operator between literals splits them",
         'x = L"a" + name + L"b";', [(1, "a"), (1, "b")]),
        ("escapes", r'x = L"\"\\ \r\n\t";', [(1, '"\\ \r\n\t')]),
        ("universal names", r'x = L"Ba\u015fla \U0001F600";', [(1, "Başla \U0001F600")]),
        ("hex and octal", r'x = "\xEF\x41\101\0";', [(1, "\xefAA\0")]),
        ("UTF-8 text as written", 'x = L"çıkış";', [(1, "çıkış")]),
        ("line comment", '// L"not me"\nx = L"me";', [(2, "me")]),
        ("block comment over lines", '/* "no"\n "no" */ x = L"yes";', [(2, "yes")]),
        ("comment between literals keeps them joined",
         'x = L"a" /* c */ L"b";', [(1, "ab")]),
        ("quote in a character literal", "c = '\"'; s = L\"t\";", [(1, "t")]),
        ("escaped quote character", "c = '\\''; s = L\"t\";", [(1, "t")]),
        ("include is no text", '#include "repair/repair.h"\nx = L"t";', [(2, "t")]),
        ("a define's text is a text", '#define HOST L"indir.example"', [(1, "indir.example")]),
        ("raw string", 'x = R"(a\\n"b)";', [(1, 'a\\n"b')]),
        ("prefixes", 'a = u8"x"; b = u"y"; c = U"z";', [(1, "x"), (1, "y"), (1, "z")]),
        ("identifier ending in L before a literal",
         'CALL"x"', [(1, "x")]),
        ("line numbers after a multi-line literal run",
         'a = L"1"\n L"2";\nb = L"3";', [(1, "12"), (3, "3")]),
    ]

    def test_cases(self):
        for what, source, expected in self.CASES:
            with self.subTest(what):
                self.assertEqual(TextsOf(source), expected)


class GuideCheckTest(unittest.TestCase):
    SOURCE = (
        'const wchar_t kA[] = L"Zeduzazu dizini bulunamadı!";\n'
        'std::wstring T(const std::wstring& n) {\n'
        '  return L"İndirilen " + n +\n'
        '         L" dosyası açık.\\r\\nTekrar deneyin.";\n'
        '}\n'
        'auto f = Get(L"kernel32.dll", "SetCursor"); auto s = L"\\r\\n";\n'
    )

    def missing(self, guide):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "src", "x"))
            with open(os.path.join(root, "src", "x", "a.cpp"), "w", encoding="utf-8") as f:
                f.write(self.SOURCE)
            return [(line, text) for _, line, text in check_guide.Missing(root, guide)]

    def test_guides(self):
        whole = ("Zeduzazu dizini bulunamadı!\n\n```\nİndirilen ‹ad› dosyası açık.\n"
                 "Tekrar deneyin.\n```\n")
        cases = [
            ("every text present; line breaks and spaces may differ", whole, []),
            ("a message missing", whole.replace("bulunamadı!", "yok"),
             [(1, "Zeduzazu dizini bulunamadı!")]),
            ("the second line of a message missing",
             whole.replace("Tekrar deneyin.", ""),
             [(4, " dosyası açık.\r\nTekrar deneyin.")]),
            ("a fragment's words in another order",
             whole.replace("dosyası açık.", "açık dosyası."),
             [(4, " dosyası açık.\r\nTekrar deneyin.")]),
            ("an empty guide lacks all three", "",
             [(1, "Zeduzazu dizini bulunamadı!"), (3, "İndirilen "),
              (4, " dosyası açık.\r\nTekrar deneyin.")]),
        ]
        for what, guide, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.missing(guide), expected)


if __name__ == "__main__":
    unittest.main()
