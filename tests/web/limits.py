"""What a browser of the lane cannot be driven to do, and the skip that says so.
Each test that needs one of these asks here, so the reason reads the same in
every file of the lane."""
from __future__ import annotations

import pytest


def needs_init_script(kind: str) -> None:
    if kind == "webkit":
        pytest.skip("WebKit's driver runs no script of the test's before the page's own")
