#!/usr/bin/env python3
"""Faults in the permission definitions stop the build; the resolver counts each permission once."""

import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import generate_permission_tables as gen  # noqa: E402


def manifests(*definitions):
    table = {}
    for definition in definitions:
        manifest = gen.load_manifest(definition, pathlib.Path("."))
        table[manifest.key] = manifest
    gen.check_members(table)
    return table


FS = {
    "key": "fs",
    "commands": ["read_file", "stat"],
    "permissions": [
        {"identifier": "read-all", "description": "d", "allow": ["read_file", "stat"]},
        {"identifier": "scope-home", "description": "d", "scope": {"allow": [{"path": "$HOME"}]}},
    ],
    "sets": [
        {"identifier": "reader", "description": "d", "members": ["read-all", "scope-home"]},
        {"identifier": "reader-again", "description": "d", "members": ["reader", "read-all"]},
    ],
    "default": {"description": "d", "members": ["allow-read-file"]},
}


def capability(*permissions, **changes):
    return {"identifier": "default", "windows": ["main"], "local": True, "permissions": list(permissions), **changes}


class ResolverTest(unittest.TestCase):
    def test_each_permission_counts_once_however_often_it_is_reached(self):
        resolved = gen.resolve_capability(capability("fs:reader", "fs:reader-again", "fs:default"), manifests(FS))
        self.assertEqual(len(resolved.allowed["plugin:fs|read_file"]), 2)  # read-all, allow-read-file
        self.assertEqual(len(resolved.allowed["plugin:fs|stat"]), 1)
        self.assertEqual(resolved.global_scopes, {"fs": {"allow": [{"path": "$HOME"}], "deny": []}})

    def test_core_plugins_are_named_without_their_prefix(self):
        core_path = {"key": "core:path", "commands": ["join"], "default": {"description": "d", "members": ["allow-join"]}}
        core = {"key": "core", "default": {"description": "d", "members": ["core:path:default"]}}
        resolved = gen.resolve_capability(capability("core:default"), manifests(core, core_path))
        self.assertEqual(list(resolved.allowed), ["plugin:path|join"])
        self.assertEqual(resolved.allowed["plugin:path|join"], [(("main",), ())])


class FaultTest(unittest.TestCase):
    def assert_fault(self, action, fragment):
        with self.assertRaises(gen.DefinitionError) as raised:
            action()
        self.assertIn(fragment, str(raised.exception))

    def test_definition_faults(self):
        cases = {
            "unknown member": ({**FS, "sets": [{"identifier": "s", "description": "d", "members": ["nothing"]}]},
                               "no permission or set 'nothing'"),
            "duplicate permission": ({**FS, "permissions": FS["permissions"] * 2}, "'read-all' defined twice"),
            "misspelt key": ({**FS, "permisions": []}, "unknown keys ['permisions']"),
            "extra commands for an unknown command": ({**FS, "also_allowed_by_command_permission": {"write": ["open"]}},
                                                      "unknown commands ['write']"),
        }
        for label, (definition, fragment) in cases.items():
            with self.subTest(label):
                self.assert_fault(lambda: manifests(definition), fragment)

    def test_capability_faults(self):
        bound = {**FS, "permissions": FS["permissions"] + [{"identifier": "bound", "description": "d", "allow": ["stat"],
                                                            "scope": {"allow": [{"path": "$HOME"}]}}]}
        cases = {
            "missing permission": (capability("fs:write-all"), manifests(FS), "no permission or set 'write-all'"),
            "missing manifest": (capability("opener:default"), manifests(FS), "no manifest 'opener'"),
            "remote pages": (capability("fs:default", local=False), manifests(FS), '"local": true'),
            "command-bound scope": (capability("fs:bound"), manifests(bound), "command-bound scopes"),
        }
        for label, (definition, table, fragment) in cases.items():
            with self.subTest(label):
                self.assert_fault(lambda: gen.resolve_capability(definition, table), fragment)


if __name__ == "__main__":
    unittest.main()
