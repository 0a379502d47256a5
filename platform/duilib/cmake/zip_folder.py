"""Packs a folder into a zip archive: python3 zip_folder.py <folder> <zip>.

Entries are stored with forward slashes, folders get their own entries, and
the entries are sorted so that the archive is the same on every build.
"""
import os
import sys
import zipfile


def main():
    folder, target = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
    tmp = target + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as archive:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            rel_root = os.path.relpath(root, folder)
            if rel_root != ".":
                info = zipfile.ZipInfo(rel_root.replace(os.sep, "/") + "/", (1980, 1, 1, 0, 0, 0))
                archive.writestr(info, b"")
            for name in sorted(files):
                path = os.path.join(root, name)
                arcname = os.path.relpath(path, folder).replace(os.sep, "/")
                info = zipfile.ZipInfo(arcname, (1980, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as source:
                    archive.writestr(info, source.read())
    os.replace(tmp, target)


if __name__ == "__main__":
    main()
