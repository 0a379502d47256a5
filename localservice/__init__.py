"""Local stand-in of the document service, for tests and local runs.

Start it with ``python3 -m localservice`` from the repository root; see
README.md in this folder.
"""
