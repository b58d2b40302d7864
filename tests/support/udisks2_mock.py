'''udisks2 as the tests need it, for python3-dbusmock: the Manager resolves
one device path to its block object, and that object's OpenDevice answers
with what the test chose: a descriptor of a path opened read-only or
read-write, or polkit's refusal.

  python3 -m dbusmock --template udisks2_mock.py \
      -p '{"device": "/dev/loop3", "opens": "/dev/loop3", "mode": "read-only"}'

"opens" empty: OpenDevice is refused as polkit refuses a person who gives
no password.
'''

import os

import dbus
import dbusmock

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2/Manager'
MAIN_IFACE = 'org.freedesktop.UDisks2.Manager'
SYSTEM_BUS = True

BLOCK_IFACE = 'org.freedesktop.UDisks2.Block'


def load(mock, parameters):
    device = parameters['device']
    opens = parameters.get('opens', device)
    flags = {'read-only': os.O_RDONLY, 'read-write': os.O_RDWR}[parameters.get('mode', 'read-only')]
    block = '/org/freedesktop/UDisks2/block_devices/' + os.path.basename(device)

    def resolve_device(_self, devspec, _options):
        return [dbus.ObjectPath(block)] if devspec.get('path') == device else []

    def open_device(_self, mode, _options):
        if mode != 'r':
            raise dbus.exceptions.DBusException('only "r" is served here',
                                                name='org.freedesktop.UDisks2.Error.Failed')
        if not opens:
            raise dbus.exceptions.DBusException('Not authorized to perform operation',
                                                name='org.freedesktop.UDisks2.Error.NotAuthorized')
        fd = os.open(opens, flags)
        try:
            return dbus.types.UnixFd(fd)
        finally:
            os.close(fd)

    mock.AddMethod(MAIN_IFACE, 'ResolveDevice', 'a{sv}a{sv}', 'ao', resolve_device)
    mock.AddObject(block, BLOCK_IFACE, {'Device': dbus.ByteArray(device.encode() + b'\0')}, [])
    dbusmock.get_object(block).AddMethod(BLOCK_IFACE, 'OpenDevice', 'sa{sv}', 'h', open_device)
