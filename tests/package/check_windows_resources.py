#!/usr/bin/env python3
"""Compiles the client's Windows resource script with MinGW-w64 windres and reads the result back:
the icon group must hold the 16 and 32 pixel pictures, the version block the fixed versions, the
product name and the company name the build passed (or the default when it passed none)."""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def read_id(data, at):
    """A resource type or name: 0xFFFF and a number, or a zero-terminated UTF-16 string."""
    if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def read_res(data):
    """The entries of a .res file as {(type, name): bytes}."""
    entries, at = {}, 0
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        kind, after = read_id(data, at + 8)
        name, _ = read_id(data, after)
        body = data[at + header: at + header + size]
        if size:
            entries[(kind, name)] = body
        at = (at + header + size + 3) & ~3
    return entries


def read_version_node(data, at):
    """One node of the version block: (key, value, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while struct.unpack_from("<H", data, key_end)[0] != 0:
        key_end += 2
    key = data[at + 6: key_end].decode("utf-16-le")
    cursor = (key_end + 2 + 3) & ~3
    if value_type == 1:  # text, length in characters including the terminator
        value = data[cursor: cursor + 2 * value_length].decode("utf-16-le").rstrip("\0")
        cursor += 2 * value_length
    else:
        value = data[cursor: cursor + value_length]
        cursor += value_length
    children = []
    cursor = (cursor + 3) & ~3
    while cursor < end:
        child = read_version_node(data, cursor)
        children.append(child)
        cursor = (child[3] + 3) & ~3
    return key, value, children, end


def version_strings(block):
    key, fixed, children, _ = read_version_node(block, 0)
    assert key == "VS_VERSION_INFO", key
    strings, translations = {}, []
    for child_key, _, tables, _ in children:
        if child_key == "StringFileInfo":
            for _, _, values, _ in tables:
                strings.update({k: v for k, v, _, _ in values})
        elif child_key == "VarFileInfo":
            for _, value, _, _ in tables:
                translations += list(struct.iter_unpack("<HH", value))
    return fixed, strings, translations


def check(windres, preprocessor, rc, defines, company):
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        res = os.path.join(scratch, "client.res")
        command = [windres, "--preprocessor=" + preprocessor, "--preprocessor-arg=-E", "--preprocessor-arg=-xc",
                   "--preprocessor-arg=-DRC_INVOKED", *defines, "-i", rc, "-O", "res", "-o", res]
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode != 0:
            return [f"windres failed ({run.returncode}): {run.stderr.strip()}"]
        entries = read_res(open(res, "rb").read())

    group = entries.get((RT_GROUP_ICON, 1))
    if group is None:
        failures.append("no icon group 1")
    else:
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        sizes = sorted((group[6 + 14 * i] or 256) for i in range(count))
        if kind != 1 or sizes != [16, 32]:
            failures.append(f"icon group holds sizes {sizes}, want [16, 32]")
        if sum(1 for k in entries if k[0] == RT_ICON) != count:
            failures.append("icon pictures do not match the group")

    block = entries.get((RT_VERSION, 1))
    if block is None:
        return failures + ["no version block 1"]
    fixed, strings, translations = version_strings(block)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed, 0)
    if signature != 0xFEEF04BD or (file_ms, file_ls, product_ms, product_ls) != (0x10000, 0, 0x10000, 0):
        failures.append(f"fixed versions {file_ms:#x}.{file_ls:#x} / {product_ms:#x}.{product_ls:#x}, want 1.0.0.0")
    wanted = {"FileVersion": "1.0.0.0", "ProductVersion": "1.0.0.0", "ProductName": "Vexora 客户端",
              "CompanyName": company, "OriginalFilename": "vexora-client.exe"}
    for key, value in wanted.items():
        if strings.get(key) != value:
            failures.append(f"{key} is {strings.get(key)!r}, want {value!r}")
    if not strings.get("FileDescription"):
        failures.append("no FileDescription")
    if (0x0804, 1200) not in translations:
        failures.append(f"translations {translations} lack Chinese (PRC) in Unicode")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windres", required=True)
    parser.add_argument("--preprocessor", required=True)
    parser.add_argument("--rc", required=True)
    args = parser.parse_args()

    cases = [
        ("default company", [], "Vexora"),
        ("company from the build", ["-DVEXORA_COMPANY_NAME=Example Networks Ltd."], "Example Networks Ltd."),
        ("company in Chinese", ["-DVEXORA_COMPANY_NAME=维克索拉网络"], "维克索拉网络"),
    ]
    failed = 0
    for title, defines, company in cases:
        failures = check(args.windres, args.preprocessor, args.rc, defines, company)
        for failure in failures:
            print(f"{title}: {failure}")
        failed += bool(failures)
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
