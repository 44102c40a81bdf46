#!/usr/bin/python3
# A desktop's StatusNotifier tray, for the tests, on the session bus of DBUS_SESSION_BUS_ADDRESS.
#   watch                  owns org.kde.StatusNotifierWatcher with a host registered; prints
#                          "item SERVICE" for each item that registers, until it is ended
#   layout SERVICE         prints the item's exported menu, one row a line: "ID<TAB>LABEL", or
#                          "ID<TAB>-" for a separator
#   click SERVICE LABEL    sends the menu's "clicked" event to the row with this label
#   activate SERVICE       activates the item, as a click on the icon does
import sys

import dbus
import dbus.service

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTY_TYPES = (("RegisteredStatusNotifierItems", "as"), ("IsStatusNotifierHostRegistered", "b"), ("ProtocolVersion", "i"))


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if service.startswith("/"):
            service = sender
        self.items.append(service)
        print("item", service, flush=True)
        self.StatusNotifierItemRegistered(service)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    # Qt reads the watcher's properties only when the introspection data declares them.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s", path_keyword="object_path",
                         connection_keyword="connection")
    def Introspect(self, object_path, connection):
        xml = super().Introspect(object_path, connection)
        declared = "".join(f'<property name="{name}" type="{kind}" access="read"/>' for name, kind in PROPERTY_TYPES)
        return xml.replace(f'<interface name="{WATCHER}">', f'<interface name="{WATCHER}">{declared}', 1)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self._properties()[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties()


def watch():
    import dbus.mainloop.glib
    from gi.repository import GLib

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER, bus)  # owned once the object is there
    print("watching", flush=True)
    GLib.MainLoop().run()
    del watcher, name


def menu_of(bus, service):
    item = bus.get_object(service, "/StatusNotifierItem")
    path = item.Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    return dbus.Interface(bus.get_object(service, path), MENU)


def rows(menu):
    _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
    for child in children:
        row_id, properties, _ = child
        if properties.get("type") == "separator":
            yield int(row_id), None
        else:
            yield int(row_id), str(properties.get("label", ""))


def main():
    mode = sys.argv[1]
    if mode == "watch":
        watch()
        return
    bus = dbus.SessionBus()
    service = sys.argv[2]
    if mode == "layout":
        for row_id, label in rows(menu_of(bus, service)):
            print(f"{row_id}\t{'-' if label is None else label}")
    elif mode == "click":
        menu = menu_of(bus, service)
        row_id = next(i for i, label in rows(menu) if label == sys.argv[3])
        menu.Event(row_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
    elif mode == "activate":
        dbus.Interface(bus.get_object(service, "/StatusNotifierItem"), ITEM).Activate(0, 0)


if __name__ == "__main__":
    main()
