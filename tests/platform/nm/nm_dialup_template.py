'''python3-dbusmock template: NetworkManager with a modem, for what a real daemon cannot do
here (modems that are busy, find no carrier or no dial tone, refused passwords, slow answers).

It extends the "networkmanager" template: activations step through the device states, fail
with a reason, carry an IP4Config, and ask the secret agent of whoever registered one.
A profile's own group "x-test" says how its dial goes:
  reason (u)          device failure reason; 0 connects
  step-ms (u)         time between two states (default 20)
  password (s)        asked from the secret agent; another answer fails with reason 7
  reply-delay-ms (u)  the mock sleeps this long before it answers ActivateConnection
'''

import time

import dbus
import dbusmock
from dbusmock.templates import networkmanager as nm
from gi.repository import GLib

BUS_NAME = nm.BUS_NAME
MAIN_OBJ = nm.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

# The template's own mock methods (AddConnection and the rest call them) come along.
for _name in dir(nm):
    if getattr(getattr(nm, _name), '_dbus_is_method', False):
        globals()[_name] = getattr(nm, _name)

MODEM = '/org/freedesktop/NetworkManager/Devices/modem0'
AGENT_MANAGER = '/org/freedesktop/NetworkManager/AgentManager'
AGENT_PATH = '/org/freedesktop/NetworkManager/SecretAgent'
AGENT_IFACE = 'org.freedesktop.NetworkManager.SecretAgent'
IP4_IFACE = 'org.freedesktop.NetworkManager.IP4Config'


def _device_state(new, old, reason):
    device = dbusmock.get_object(MODEM)
    device.Set(nm.DEVICE_IFACE, 'State', dbus.UInt32(new))
    device.EmitSignal(nm.DEVICE_IFACE, 'StateChanged', 'uuu',
                      [dbus.UInt32(new), dbus.UInt32(old), dbus.UInt32(reason)])


def _active_state(path, state, reason):
    active = dbusmock.get_object(path)
    active.Set(nm.ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(state))
    active.EmitSignal(nm.ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu',
                      [dbus.UInt32(state), dbus.UInt32(reason)])


def _remove_active(path):
    manager = dbusmock.get_object(nm.MANAGER_OBJ)
    actives = [a for a in manager.Get(nm.MANAGER_IFACE, 'ActiveConnections') if a != path]
    manager.Set(nm.MANAGER_IFACE, 'ActiveConnections', dbus.Array(actives, signature='o'))
    manager.RemoveObject(path)


def _agent_password(settings, profile_path):
    '''The password the registered secret agent gives, or None.'''
    # From the connection that owns the name, as the daemon would ask.
    bus = dbusmock.get_object(nm.MANAGER_OBJ).connection
    names = bus.call_blocking('org.freedesktop.DBus', '/org/freedesktop/DBus',
                              'org.freedesktop.DBus', 'ListNames', '', [])
    for name in names:
        if not name.startswith(':') or name == bus.get_unique_name():
            continue
        try:
            secrets = bus.call_blocking(name, AGENT_PATH, AGENT_IFACE, 'GetSecrets',
                                        'a{sa{sv}}osasu',
                                        [settings, dbus.ObjectPath(profile_path), 'gsm', [],
                                         dbus.UInt32(1)], timeout=2)
        except dbus.exceptions.DBusException:
            continue
        return str(secrets.get('gsm', {}).get('password', ''))
    return None


def _fail(path, reason):
    _device_state(120, 50, reason)
    _active_state(path, 4, 0)
    _device_state(30, 120, reason)
    _remove_active(path)


def _walk(path, profile_path, script):
    steps = [(40, 30), (50, 40)]
    reason = int(script.get('reason', 0))
    wanted = script.get('password')
    step_ms = int(script.get('step-ms', 20))

    def run():
        if path not in dbusmock.get_objects():
            return False
        if steps:
            new, old = steps.pop(0)
            _device_state(new, old, 0)
            return True
        if wanted is not None:
            _device_state(60, 50, 0)
            settings = dbusmock.get_object(profile_path).settings
            if _agent_password(settings, profile_path) != str(wanted):
                _fail(path, 7)
                return False
        if reason:
            _fail(path, reason)
            return False
        _device_state(70, 50, 0)
        _device_state(100, 70, 0)
        _active_state(path, 2, 0)
        return False

    GLib.timeout_add(step_ms, run)


def dialup_activate(self, profile_path, _device, _specific):
    settings = dbusmock.get_object(profile_path).settings
    script = settings.get('x-test', {})
    delay = int(script.get('reply-delay-ms', 0))
    if delay:
        time.sleep(delay / 1000.0)
    self.dialup_count += 1
    name = 'dial%d' % self.dialup_count
    path = nm.AddActiveConnection(self, [MODEM], profile_path, '/', name, 1)
    ip4 = '/org/freedesktop/NetworkManager/IP4Config/%s' % name
    self.AddObject(ip4, IP4_IFACE, {
        'AddressData': dbus.Array([{'address': '10.64.0.7', 'prefix': dbus.UInt32(24)}],
                                  signature='a{sv}'),
        'Gateway': '10.64.0.1',
    }, [])
    dbusmock.get_object(path).AddProperty(nm.ACTIVE_CONNECTION_IFACE, 'Ip4Config',
                                          dbus.ObjectPath(ip4))
    # AddActiveConnection took the modem straight to activated; it starts over.
    _device_state(30, 100, 0)
    _walk(path, profile_path, script)
    return dbus.ObjectPath(path)


def dialup_deactivate(self, path):
    if path not in dbusmock.get_objects():
        raise dbus.exceptions.DBusException('no such active connection',
                                            name='org.freedesktop.NetworkManager.ConnectionNotActive')
    _active_state(path, 3, 2)
    _device_state(110, 100, 39)
    _active_state(path, 4, 2)
    _device_state(30, 110, 39)
    _remove_active(path)


@dbus.service.method(dbusmock.MOCK_IFACE, in_signature='oo', out_signature='')
def SwapProfiles(self, first, second):
    '''Two profiles trade paths, as a restarted daemon numbers its profiles anew; a client
    that has not read them again still holds the old paths, so nothing is signalled.'''
    one, other = dbusmock.get_object(first), dbusmock.get_object(second)
    one.settings, other.settings = other.settings, one.settings


def load(mock, parameters):
    nm.load(mock, parameters)
    mock.AddObject(MODEM, nm.DEVICE_IFACE, {
        'Interface': 'ttyUSB0',
        'IpInterface': 'ppp0',
        'DeviceType': dbus.UInt32(8),
        'State': dbus.UInt32(30),
        'ActiveConnection': dbus.ObjectPath('/'),
        'StateReason': dbus.Struct((dbus.UInt32(30), dbus.UInt32(0)), signature='uu'),
        'Managed': True,
        'AvailableConnections': dbus.Array([], signature='o'),
    }, [])
    manager = dbusmock.get_object(nm.MANAGER_OBJ)
    manager.Set(nm.MANAGER_IFACE, 'Devices', dbus.Array([MODEM], signature='o'))
    manager.dialup_count = 0
    manager.AddMethod(nm.MANAGER_IFACE, 'ActivateConnection', 'ooo', 'o', dialup_activate)
    manager.AddMethod(nm.MANAGER_IFACE, 'DeactivateConnection', 'o', '', dialup_deactivate)
    mock.AddObject(AGENT_MANAGER, 'org.freedesktop.NetworkManager.AgentManager', {},
                   [('Register', 's', '', ''), ('Unregister', '', '', '')])
