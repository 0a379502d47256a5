"""The dialogs and page windows know the main window only through its small
interface (main_window.h) and its message numbers (frame_message.h): no file
of src/windows/dialogs or src/windows/pages includes another header of
src/windows/main, so the main window's header may include theirs without a
circle across the folders."""
import pathlib
import re
import sys

ALLOWED = {"main_window.h", "frame_message.h"}


def main(source_root):
    windows = pathlib.Path(source_root) / "src" / "windows"
    main_headers = {p.name for p in (windows / "main").glob("*.h")}
    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
    faults = []
    for folder in ("dialogs", "pages"):
        for path in sorted((windows / folder).glob("*.[ch]*")):
            for name in include.findall(path.read_text(encoding="utf-8")):
                base = pathlib.PurePosixPath(name).name
                if base in main_headers and base not in ALLOWED:
                    faults.append(f"{path.relative_to(source_root)} includes {name}")
    if "main_window.h" not in main_headers:
        faults.append("src/windows/main/main_window.h is missing")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
