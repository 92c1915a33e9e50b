"""Deterministic generator of the bundled media (clips, tracks, tiles, main videos)."""
