#!/usr/bin/python3
# The maintenance folders include one way: backup/ and update/ only themselves and the
# shared files of maintenance/ itself; restore/ also backup/; the shared files none of the
# three. The tests in the rooms of tests/unit/maintenance/ keep the same order; those at
# its top test what the rooms share through the rooms' own readers and may include any.
# Prints each include that breaks the order and exits 1; exits 0 when none does.
import os
import re
import sys

ROOMS = ("backup", "restore", "update")
ALLOWED = {"shared": {"shared"}, "shared tests": {"shared"} | set(ROOMS), "backup": {"shared", "backup"}, "update": {"shared", "update"},
           "restore": {"shared", "backup", "restore"}}
INCLUDE = re.compile(r'^\s*#\s*include\s*"(?:unit/)?maintenance/([^"]+)"', re.M)


def room_of(relative):
    """The room of a path below a maintenance folder: its first folder, or shared."""
    first = relative.split("/", 1)[0]
    return first if "/" in relative and first in ROOMS else "shared"


def main(source):
    broken = []
    checked = 0
    for top in ("server/maintenance", "tests/unit/maintenance"):
        for folder, _, names in os.walk(os.path.join(source, top)):
            for name in names:
                path = os.path.join(folder, name)
                room = room_of(os.path.relpath(path, os.path.join(source, top)).replace(os.sep, "/"))
                if room == "shared" and top.startswith("tests"):
                    room = "shared tests"
                with open(path, encoding="utf-8") as f:
                    targets = INCLUDE.findall(f.read())
                for target in targets:
                    checked += 1
                    if room_of(target) not in ALLOWED[room]:
                        broken.append("%s (%s) includes maintenance/%s" % (os.path.relpath(path, source), room, target))
    for line in broken:
        print(line)
    print("%d includes of maintenance files checked, %d break the order" % (checked, len(broken)))
    return 1 if broken or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
