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
        return self.expect(actual == expected, f"{what} {_difference(actual, expected)}")


def _difference(actual, expected) -> str:
    """The values, or for long lists only where they first differ."""
    if isinstance(actual, list) and isinstance(expected, list) and max(len(actual), len(expected)) > 8:
        index = next((i for i, (a, e) in enumerate(zip(actual, expected)) if a != e), min(len(actual), len(expected)))
        found = actual[index] if index < len(actual) else "nothing"
        wanted = expected[index] if index < len(expected) else "nothing"
        return (f"differ at entry {index + 1}: {found!r}, expected {wanted!r} "
                f"({len(actual)} entries, expected {len(expected)})")
    return f"is {actual!r}, expected {expected!r}"
