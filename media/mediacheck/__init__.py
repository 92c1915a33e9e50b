"""Checks of the generated media against the formats the program relies on.

Every check function takes a file's bytes and returns a list of problems, each a short
text naming the failed point; an empty list means the file passed.
"""


class FormatError(Exception):
    """The file cannot be parsed far enough to check it."""


class Findings:
    """Collects the points that failed."""

    def __init__(self) -> None:
        self.problems: list[str] = []

    def expect(self, ok: bool, point: str) -> bool:
        if not ok:
            self.problems.append(point)
        return ok

    def equal(self, actual, expected, what: str) -> bool:
        return self.expect(actual == expected, f"{what} is {actual!r}, expected {expected!r}")
