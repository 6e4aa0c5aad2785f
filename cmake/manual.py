#!/usr/bin/python3
"""Makes the manual the programs' Help buttons open: the README as one HTML page.

Usage: manual.py README.md OUT.html
Each program's section carries an anchor of its own (<a id="unstow"></a> in the README), which
the Help buttons name.
"""
import html
import os
import sys

import markdown


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"])
    title = "Sorvane manual"
    page = f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{html.escape(title)}</title>
<style>
body {{ font-family: sans-serif; max-width: 60em; margin: 1em auto; padding: 0 1em; line-height: 1.4; }}
table {{ border-collapse: collapse; }}
th, td {{ border: 1px solid #bbb; padding: 0.2em 0.5em; vertical-align: top; text-align: left; }}
code, pre {{ background: #f2f2f2; }}
pre {{ padding: 0.5em; overflow-x: auto; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""
    with open(target + ".part", "w", encoding="utf-8") as f:
        f.write(page)
    # Whole or not at all: a cut build leaves no half page that looks like the manual.
    os.replace(target + ".part", target)


if __name__ == "__main__":
    main()
