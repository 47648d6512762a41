"""Prints python-can's XL records as "record field offset size" lines and its
XL constants as "const NAME value" lines.

The records are laid out as the library's published (Windows) ABI: C long
is 32 bits wide there, so ctypes' long types are narrowed before the records
are defined."""
import ctypes
import sys

ctypes.c_ulong = ctypes.c_uint32
ctypes.c_long = ctypes.c_int32

from can.interfaces.vector import xlclass, xldefine  # noqa: E402


def walk(record, cls, base, prefix):
    for field in cls._fields_:
        name, ftype = field[0], field[1]
        desc = getattr(cls, name)
        offset = base + desc.offset
        print(f"{record} {prefix}{name} {offset} {desc.size}")
        if isinstance(ftype, type) and issubclass(ftype, (ctypes.Structure, ctypes.Union)):
            walk(record, ftype, offset, f"{prefix}{name}.")


for record in sys.argv[1:]:
    cls = getattr(xlclass, record)
    print(f"{record} sizeof 0 {ctypes.sizeof(cls)}")
    walk(record, cls, 0, "")

for enum_name in dir(xldefine):
    enum = getattr(xldefine, enum_name)
    if isinstance(enum, type) and hasattr(enum, "__members__"):
        for member, value in enum.__members__.items():
            print(f"const {member} {int(value)}")
for name in ("MAX_MSG_LEN", "XL_CAN_MAX_DATA_LEN", "XL_INVALID_PORTHANDLE"):
    if hasattr(xldefine, name):
        print(f"const {name} {int(getattr(xldefine, name))}")
