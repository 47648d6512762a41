# BlueZ as Qt Bluetooth and the discovery backend see it, for the plug-in
# test: python-dbusmock's bluez5 template on the bus in
# DBUS_SYSTEM_BUS_ADDRESS, adapter hci0 and one paired low-energy device
# (random address) at argv[1] named argv[2]. Prints "ready" once all of it
# stands; ends the mock when standard input closes.
import os
import subprocess
import sys
import time

import dbus

address, name = sys.argv[1], sys.argv[2]
mock = subprocess.Popen([sys.executable, '-m', 'dbusmock', '--system', '--template', 'bluez5'],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    bus = dbus.bus.BusConnection(os.environ['DBUS_SYSTEM_BUS_ADDRESS'])
    for _ in range(400):
        if bus.name_has_owner('org.bluez'):
            break
        time.sleep(0.05)
    bluez = dbus.Interface(bus.get_object('org.bluez', '/'), 'org.bluez.Mock')
    bluez.AddAdapter('hci0', 'pelkora-test')
    path = bluez.AddDevice('hci0', address, name)
    bluez.PairDevice('hci0', address, 0)
    device = dbus.Interface(bus.get_object('org.bluez', path), 'org.freedesktop.DBus.Properties')
    device.Set('org.bluez.Device1', 'AddressType', 'random')
    print('ready', flush=True)
    sys.stdin.read()
finally:
    mock.terminate()
    mock.wait()
