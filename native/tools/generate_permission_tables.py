#!/usr/bin/env python3
"""Writes the program's permission tables as a C++ source of literal rows.

Reads the manifest definition files (native/permissions/*.json), expands them into permissions
and permission sets, resolves the capability definition (native/capabilities/default.json)
against them, and writes the rows that native/src/permissions/permission_rows.hpp declares.
Any fault in the definitions stops the build with a message naming the file and the row.

Definition files hold {"manifests": [manifest, ...]}. A manifest has:
  key                  manifest key ("core:path", "fs")
  commands             command names; each gets an "allow-" and a "deny-" permission
  also_allowed_by_command_permission
                       command -> further commands its "allow-" permission allows
  permissions          rows written out: identifier, description, allow/deny (command names),
                       scope {allow, deny} (JSON scope entries)
  directory_groups     scope permissions and sets made from templates, one of each per group
  sets                 permission sets written out: identifier, description, members
  default              the default set: description, members
  scope_schema         file name of the plugin's scope entry JSON Schema, beside the definition
"""

from __future__ import annotations

import argparse
import json
import pathlib
import sys
from dataclasses import dataclass, field


class DefinitionError(Exception):
    pass


@dataclass
class Permission:
    identifier: str
    description: str
    allow: list[str] = field(default_factory=list)
    deny: list[str] = field(default_factory=list)
    allow_scope: list[dict] = field(default_factory=list)
    deny_scope: list[dict] = field(default_factory=list)


@dataclass
class PermissionSet:
    identifier: str
    description: str
    members: list[str]


@dataclass
class Manifest:
    key: str
    default_set: PermissionSet | None
    permissions: dict[str, Permission]
    sets: dict[str, PermissionSet]
    scope_schema: object | None


@dataclass
class Resolved:
    allowed: dict[str, list[tuple]]
    denied: dict[str, list[tuple]]
    global_scopes: dict[str, dict[str, list[dict]]]


def byte_order(text: str) -> bytes:
    return text.encode("utf-8")


def check_keys(row: dict, allowed: set[str], where: str) -> None:
    unknown = set(row) - allowed
    if unknown:
        raise DefinitionError(f"{where}: unknown keys {sorted(unknown)}")


# ---------------------------------------------------------------- manifest expansion


def command_permissions(commands: list[str], extra_allowed: dict[str, list[str]]) -> list[Permission]:
    unknown = set(extra_allowed) - set(commands)
    if unknown:
        raise DefinitionError(f"further allowed commands for unknown commands {sorted(unknown)}")
    rows = []
    for command in commands:
        hyphenated = command.replace("_", "-")
        rows.append(Permission(
            identifier="allow-" + hyphenated,
            description=f"Enables the {command} command without any pre-configured scope.",
            allow=[command, *extra_allowed.get(command, [])]))
        rows.append(Permission(
            identifier="deny-" + hyphenated,
            description=f"Denies the {command} command without any pre-configured scope.",
            deny=[command]))
    return rows


def written_permission(row: dict, where: str) -> Permission:
    check_keys(row, {"identifier", "description", "allow", "deny", "scope"}, where)
    scope = row.get("scope", {})
    check_keys(scope, {"allow", "deny"}, where + " scope")
    return Permission(identifier=row["identifier"], description=row["description"],
                      allow=list(row.get("allow", [])), deny=list(row.get("deny", [])),
                      allow_scope=list(scope.get("allow", [])), deny_scope=list(scope.get("deny", [])))


def written_set(row: dict, where: str) -> PermissionSet:
    check_keys(row, {"identifier", "description", "members"}, where)
    return PermissionSet(row["identifier"], row["description"], list(row["members"]))


def group_texts(group: dict, templates: dict) -> list[dict]:
    """The substitutions of one directory group, one per variable of the group."""
    check_keys(group, {"group", "variables", "folder", "index_folder"}, f"group {group.get('group')}")
    texts = []
    for variable in group["variables"]:
        texts.append({
            "group": group["group"],
            "variable": variable,
            "folder": group.get("folder", templates["folder"].format(variable=variable)),
            "index_folder": group.get("index_folder", templates["index_folder"].format(variable=variable)),
        })
    return texts


def directory_group_rows(spec: dict) -> tuple[list[Permission], list[PermissionSet]]:
    check_keys(spec, {"groups", "folder", "index_folder", "scope_permissions", "sets"}, "directory_groups")
    permissions, sets = [], []
    for group in spec["groups"]:
        per_variable = group_texts(group, spec)
        first = per_variable[0]
        for template in spec["scope_permissions"]:
            entries = [{"path": path.format(**texts)} for texts in per_variable for path in template["paths"]]
            permissions.append(Permission(identifier=template["identifier"].format(**first),
                                          description=template["description"].format(**first),
                                          allow_scope=entries))
        for template in spec["sets"]:
            sets.append(PermissionSet(identifier=template["identifier"].format(**first),
                                      description=template["description"].format(**first),
                                      members=[member.format(**first) for member in template["members"]]))
    return permissions, sets


def keyed(rows: list, what: str, manifest_key: str) -> dict:
    table = {}
    for row in rows:
        if row.identifier in table:
            raise DefinitionError(f"{manifest_key}: {what} {row.identifier!r} defined twice")
        table[row.identifier] = row
    return dict(sorted(table.items(), key=lambda item: byte_order(item[0])))


def load_manifest(definition: dict, directory: pathlib.Path) -> Manifest:
    key = definition["key"]
    check_keys(definition, {"key", "commands", "also_allowed_by_command_permission", "permissions",
                            "directory_groups", "sets", "default", "scope_schema"}, key)
    permissions = command_permissions(definition.get("commands", []),
                                      definition.get("also_allowed_by_command_permission", {}))
    permissions += [written_permission(row, f"{key}: permission {row.get('identifier')}")
                    for row in definition.get("permissions", [])]
    sets = [written_set(row, f"{key}: set {row.get('identifier')}") for row in definition.get("sets", [])]
    if "directory_groups" in definition:
        group_permissions, group_sets = directory_group_rows(definition["directory_groups"])
        permissions += group_permissions
        sets += group_sets
    default_set = None
    if "default" in definition:
        default_set = written_set({"identifier": "default", **definition["default"]}, f"{key}: default set")
    schema = None
    if "scope_schema" in definition:
        schema = json.loads((directory / definition["scope_schema"]).read_text(encoding="utf-8"))
    return Manifest(key=key, default_set=default_set, permissions=keyed(permissions, "permission", key),
                    sets=keyed(sets, "set", key), scope_schema=schema)


def check_members(manifests: dict[str, Manifest]) -> None:
    for manifest in manifests.values():
        clash = set(manifest.permissions) & set(manifest.sets)
        if clash:
            raise DefinitionError(f"{manifest.key}: both a permission and a set: {sorted(clash)}")
        all_sets = list(manifest.sets.values()) + ([manifest.default_set] if manifest.default_set else [])
        for permission_set in all_sets:
            for member in permission_set.members:
                lookup(manifests, qualified(manifest.key, member))


def load_manifests(paths: list[pathlib.Path]) -> dict[str, Manifest]:
    manifests = {}
    for path in paths:
        document = json.loads(path.read_text(encoding="utf-8"))
        check_keys(document, {"manifests"}, str(path))
        for definition in document["manifests"]:
            try:
                manifest = load_manifest(definition, path.parent)
            except (DefinitionError, KeyError) as fault:
                raise DefinitionError(f"{path}: {fault}") from fault
            if manifest.key in manifests:
                raise DefinitionError(f"{path}: manifest {manifest.key!r} defined twice")
            manifests[manifest.key] = manifest
    check_members(manifests)
    return dict(sorted(manifests.items(), key=lambda item: byte_order(item[0])))


# ---------------------------------------------------------------- capability resolution


def qualified(manifest_key: str, member: str) -> str:
    """A set member names its own manifest's rows, or another manifest's as "key:identifier"."""
    return member if ":" in member else f"{manifest_key}:{member}"


def lookup(manifests: dict[str, Manifest], reference: str) -> tuple[str, Permission | PermissionSet]:
    manifest_key, _, identifier = reference.rpartition(":")
    manifest = manifests.get(manifest_key)
    if manifest is None:
        raise DefinitionError(f"{reference!r}: no manifest {manifest_key!r}")
    if identifier == "default" and manifest.default_set is not None:
        return manifest_key, manifest.default_set
    found = manifest.sets.get(identifier) or manifest.permissions.get(identifier)
    if found is None:
        raise DefinitionError(f"{reference!r}: {manifest_key!r} has no permission or set {identifier!r}")
    return manifest_key, found


def granted_permissions(manifests: dict[str, Manifest], references: list[str]) -> list[tuple[str, Permission]]:
    """Every permission the references stand for, each once, in the order first reached."""
    reached, seen = [], set()

    def visit(reference: str) -> None:
        manifest_key, row = lookup(manifests, reference)
        identity = (manifest_key, type(row).__name__, row.identifier)
        if identity in seen:
            return
        seen.add(identity)
        if isinstance(row, PermissionSet):
            for member in row.members:
                visit(qualified(manifest_key, member))
        else:
            reached.append((manifest_key, row))

    for reference in references:
        visit(reference)
    return reached


def plugin_name(manifest_key: str) -> str:
    if manifest_key == "core":
        raise DefinitionError('the umbrella manifest "core" has no plugin of its own')
    return manifest_key.removeprefix("core:")


def resolve_capability(capability: dict, manifests: dict[str, Manifest]) -> Resolved:
    check_keys(capability, {"identifier", "description", "windows", "webviews", "local", "permissions"},
               "capability")
    if capability.get("local") is not True:
        raise DefinitionError("capability: only grants for the program's own pages (\"local\": true) are supported")
    grant = (tuple(capability.get("windows", [])), tuple(capability.get("webviews", [])))
    resolved = Resolved(allowed={}, denied={}, global_scopes={})
    for manifest_key, permission in granted_permissions(manifests, capability["permissions"]):
        plugin = plugin_name(manifest_key)
        has_scope = permission.allow_scope or permission.deny_scope
        if has_scope and (permission.allow or permission.deny):
            raise DefinitionError(f"{manifest_key}:{permission.identifier}: command-bound scopes are not supported")
        for command in permission.allow:
            resolved.allowed.setdefault(f"plugin:{plugin}|{command}", []).append(grant)
        for command in permission.deny:
            resolved.denied.setdefault(f"plugin:{plugin}|{command}", []).append(grant)
        if has_scope:
            scope = resolved.global_scopes.setdefault(plugin, {"allow": [], "deny": []})
            scope["allow"] += permission.allow_scope
            scope["deny"] += permission.deny_scope
    return resolved


# ---------------------------------------------------------------- C++ output


def cpp_string(text: str) -> str:
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif char == "\n":
            out.append("\\n")
        elif 0x20 <= byte < 0x7F:
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


class Writer:
    """Collects named constant arrays and refers to them from the rows."""

    def __init__(self) -> None:
        self.lines: list[str] = []
        self.count = 0
        self.arrays: dict[tuple, str] = {}  # identical arrays are written once

    def name(self, hint: str) -> str:
        self.count += 1
        return f"k{hint}{self.count}" if hint[0].isupper() else f"{hint}{self.count}"

    def array(self, element_type: str, items: list[str], hint: str) -> str:
        if not items:
            return "{}"
        identity = (element_type, *items)
        if identity not in self.arrays:
            name = self.name(hint)
            separator = ",\n    " if len(items) > 1 else ""
            body = separator.join(items)
            if separator:
                body = "\n    " + body + ",\n"
            self.lines.append(f"constexpr {element_type} {name}[] = {{{body}}};")
            self.arrays[identity] = name
        return self.arrays[identity]

    def texts(self, values: list[str], hint: str = "Texts") -> str:
        return self.array("std::string_view", [cpp_string(value) for value in values], hint)

    def scope_entries(self, entries: list[dict], hint: str = "Scope") -> str:
        items = []
        for entry in entries:
            if not (isinstance(entry, dict) and len(entry) == 1 and isinstance(next(iter(entry.values())), str)):
                raise DefinitionError(f"scope entry {entry!r} is not an object with one text value")
            (key, pattern), = entry.items()
            items.append(f"{{{cpp_string(key)}, {cpp_string(pattern)}}}")
        return self.array("ScopeEntryRow", items, hint)

    def permission_row(self, permission: Permission) -> str:
        return (f"{{{cpp_string(permission.identifier)}, {cpp_string(permission.description)}, "
                f"{self.texts(permission.allow, 'Allow')}, {self.texts(permission.deny, 'Deny')}, "
                f"{self.scope_entries(permission.allow_scope)}, {self.scope_entries(permission.deny_scope)}}}")

    def set_row(self, permission_set: PermissionSet) -> str:
        return (f"{{{cpp_string(permission_set.identifier)}, {cpp_string(permission_set.description)}, "
                f"{self.texts(permission_set.members, 'Members')}}}")

    def manifest_row(self, manifest: Manifest) -> str:
        default_set = "nullptr"
        if manifest.default_set is not None:
            name = self.name("DefaultSet")
            self.lines.append(f"constexpr PermissionSetRow {name} = {self.set_row(manifest.default_set)};")
            default_set = "&" + name
        permissions = self.array("PermissionRow", [self.permission_row(p) for p in manifest.permissions.values()],
                                 "Permissions")
        sets = self.array("PermissionSetRow", [self.set_row(s) for s in manifest.sets.values()], "Sets")
        schema = "nullptr"
        if manifest.scope_schema is not None:
            schema = self.name("scope_schema_")
            self.lines.append(f"nlohmann::json {schema}() {{ return {json_expression(manifest.scope_schema)}; }}")
        return f"{{{cpp_string(manifest.key)}, {default_set}, {permissions}, {sets}, {schema}}}"

    def command_grants(self, table: dict[str, list[tuple]], hint: str) -> str:
        rows = []
        for full_name in sorted(table, key=byte_order):
            grants = [f"{{{self.texts(list(windows), 'Windows')}, {self.texts(list(webviews), 'Webviews')}}}"
                      for windows, webviews in table[full_name]]
            rows.append(f"{{{cpp_string(full_name)}, {self.array('GrantRow', grants, 'Grants')}}}")
        return self.array("CommandGrantsRow", rows, hint)

    def global_scopes(self, scopes: dict[str, dict[str, list[dict]]]) -> str:
        rows = [f"{{{cpp_string(plugin)}, {self.scope_entries(scope['allow'])}, {self.scope_entries(scope['deny'])}}}"
                for plugin, scope in sorted(scopes.items(), key=lambda item: byte_order(item[0]))]
        return self.array("GlobalScopeRow", rows, "GlobalScopes")


def json_expression(value: object) -> str:
    if isinstance(value, dict):
        members = ", ".join(f"{{{cpp_string(key)}, {json_expression(item)}}}" for key, item in value.items())
        return f"json_object({{{members}}})"
    if isinstance(value, list):
        return f"json_array({{{', '.join(json_expression(item) for item in value)}}})"
    if isinstance(value, str):
        return f"nlohmann::json(std::string_view({cpp_string(value)}))"
    if isinstance(value, bool):
        return f"nlohmann::json({'true' if value else 'false'})"
    if value is None:
        return "nlohmann::json(nullptr)"
    if isinstance(value, int):
        return f"nlohmann::json(std::int64_t{{{value}}})"
    raise DefinitionError(f"scope schema value {value!r} has no literal form here")


def cpp_source(manifests: dict[str, Manifest], resolved: Resolved, sources: list[str]) -> str:
    writer = Writer()
    manifest_rows = writer.array("ManifestRow", [writer.manifest_row(m) for m in manifests.values()], "Manifests")
    allowed = writer.command_grants(resolved.allowed, "Allowed")
    denied = writer.command_grants(resolved.denied, "Denied")
    global_scopes = writer.global_scopes(resolved.global_scopes)
    header = [
        "// Generated by native/tools/generate_permission_tables.py from "
        + ", ".join(sources) + ". Do not edit.",
        '#include <cstdint>',
        '#include "permissions/permission_rows.hpp"',
        "",
        "namespace quillorent::permissions {",
        "namespace {",
        "",
    ]
    footer = [
        "",
        "}  // namespace",
        "",
        f"std::span<const ManifestRow> manifest_rows() {{ return {manifest_rows}; }}",
        "",
        f"ResolvedRows resolved_rows() {{ return {{{allowed}, {denied}, {global_scopes}}}; }}",
        "",
        "}  // namespace quillorent::permissions",
        "",
    ]
    return "\n".join(header + writer.lines + footer)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--capability", type=pathlib.Path, required=True)
    parser.add_argument("--output", type=pathlib.Path, required=True)
    parser.add_argument("manifests", type=pathlib.Path, nargs="+")
    arguments = parser.parse_args()
    try:
        manifests = load_manifests(arguments.manifests)
        capability = json.loads(arguments.capability.read_text(encoding="utf-8"))
        resolved = resolve_capability(capability, manifests)
        sources = [path.name for path in arguments.manifests] + [arguments.capability.name]
        text = cpp_source(manifests, resolved, sources)
    except (DefinitionError, KeyError, json.JSONDecodeError, OSError) as fault:
        print(f"generate_permission_tables: {fault}", file=sys.stderr)
        return 1
    if not arguments.output.exists() or arguments.output.read_text(encoding="utf-8") != text:
        arguments.output.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
