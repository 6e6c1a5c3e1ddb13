#!/usr/bin/python3
"""The exported menu as libdbusmenu's own client (Dbusmenu.Client) sees it.

Runs on the session bus it is given (CTest runs it under dbus-run-session): a stand-in
StatusNotifierWatcher takes corvane's registration, corvane runs as the tray application
(offscreen, so the item is all there is of it) with a sampler stand-in that writes a
sample a second, and the client follows the item's menu. The client never calls
AboutToShow, as xfce4-panel's plugin does not after its first opening. Checks:
  - the top level follows the snapshots: a process row's label changes under the same id,
  - a literal underscore in a process name is exported as "__", and "R&D" as "R&D",
  - a click on an entry whose process has left the menu since the client fetched it still
    acts: its "Quit" ends that process (a sleep of this script's own).

Usage: dbusmenu-client-check.py BUILD_DIR
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

try:
    import gi

    gi.require_version("Dbusmenu", "0.4")
    from gi.repository import Dbusmenu, Gio, GLib
except (ImportError, ValueError) as error:
    # CTest reads 77 as skipped: the check cannot run here, nothing failed.
    print(f"dbusmenu-client-check: libdbusmenu's client is missing ({error}); "
          "scripts/install-deps installs python3-gi and gir1.2-dbusmenu-glib-0.4")
    sys.exit(77)

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""

SAMPLE_HEAD = (
    "Processes: 161 total, 1 running, 160 sleeping, 313 threads\n"
    "2026/12/18 10:00:03\n"
    "Load Avg: 0.20, 0.09, 0.01\n"
    "CPU usage: 50.00% user, 25.00% sys, 25.00% idle\n"
    "PhysMem: 1100M wired, 2100M active, 400M inactive, 3600M used, 3980M free.\n"
    "\n"
    "PID    COMMAND          %CPU TIME     #TH  USER     #MSGSENT #MSGRECV #SYSBSD  #SYSMACH POWER\n"
)


def row(pid, name, cpu):
    return (f"{pid:<7}{name:<17}{cpu:<5} 00:01.00 4    alice    N/A      N/A      N/A      N/A      0.5\n")


def sample(tool_cpu, victim_pid=None):
    rows = row(412, "my_tool", f"{tool_cpu:.1f}") + row(413, "R&D", "2.0")
    if victim_pid:
        return SAMPLE_HEAD + rows + row(victim_pid, "sleep", "1.0") + "\n"
    # The same length with and without the sleep's row, so the feeder's chunks are samples: a
    # header line the monitor does not read stands in for it.
    filler = "Disks: " + " " * (len(row(1, "sleep", "1.0")) - len("Disks: ") - 1) + "\n"
    head = SAMPLE_HEAD.replace("\nPID ", "\n" + filler + "PID ")
    return head + rows + "\n"


failures = []
passed = 0


def check(ok, what):
    global passed
    if ok:
        passed += 1
        print(f"dbusmenu-client-check: ok: {what}")
    else:
        failures.append(what)
        print(f"dbusmenu-client-check: FAIL: {what}")
    return ok


def spin_until(done, seconds):
    """Runs the main loop until done() is true or the time is up."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        if done():
            return True
        context.iteration(False)
        time.sleep(0.02)
    return done()


def labels(item):
    return [child.property_get("label") or "" for child in item.get_children()]


def find_child(item, prefix=None, contains=None):
    for child in item.get_children():
        label = child.property_get("label") or ""
        if (prefix and label.startswith(prefix)) or (contains and contains in label):
            return child
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    app = os.path.join(build, "bin", "corvane")
    feeder = os.path.join(build, "bin", "corvane-test-feeder")
    for program in (app, feeder):
        if not os.access(program, os.X_OK):
            print(f"dbusmenu-client-check: no {program} (build the tests first)")
            return 1
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("dbusmenu-client-check: no session bus (run it under dbus-run-session)")
        return 1

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    registered = []

    def on_call(_conn, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            registered.append(service if service.startswith(":") or "." in service else sender)
        invocation.return_value(None)

    def on_get(_conn, _sender, _path, _iface, name):
        values = {"RegisteredStatusNotifierItems": GLib.Variant("as", registered),
                  "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                  "ProtocolVersion": GLib.Variant("i", 0)}
        return values.get(name)

    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
    owned = []
    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: owned.append(True), None)
    if not spin_until(lambda: owned, 10):
        print("dbusmenu-client-check: could not own the watcher's name")
        return 1

    work = tempfile.mkdtemp(prefix="corvane-dbusmenu-")
    victim = subprocess.Popen(["sleep", "600"])
    app_process = None
    try:
        config = os.path.join(work, "config", "Corvane")
        os.makedirs(config)
        with open(os.path.join(config, "Corvane.conf"), "w") as settings:
            settings.write("[General]\nNotFirstLaunch=true\n")
        # Eight samples with the sleep among the processes, then samples without it.
        first = "".join(sample(10.0 + 10 * i, victim.pid) for i in range(8))
        later = sample(5.0) + sample(15.0)
        chunk = len(sample(5.0))
        assert len(first) == 8 * chunk and len(later) == 2 * chunk
        with open(os.path.join(work, "first.txt"), "w") as f:
            f.write(first)
        with open(os.path.join(work, "later.txt"), "w") as f:
            f.write(later)
        # A desktop-sized screen: on the offscreen platform's own 800x600 one the menu folds
        # its process rows away, as it must on a screen that small.
        screens = os.path.join(work, "screens.json")
        with open(screens, "w") as f:
            f.write('{"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1200,'
                    ' "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}')
        env = dict(os.environ,
                   QT_QPA_PLATFORM="offscreen:configfile=" + screens, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   LC_ALL="C.UTF-8",
                   CORVANE_FEED_FILE=os.path.join(work, "first.txt"),
                   CORVANE_FEED_REPEAT_FILE=os.path.join(work, "later.txt"),
                   CORVANE_FEED_CHUNK=str(chunk), CORVANE_FEED_DELAY_MS="1000",
                   CORVANE_FEED_HOLD_MS="600000")
        err = open(os.path.join(work, "corvane.err"), "w")
        app_process = subprocess.Popen([app, "--top-program", feeder], env=env,
                                       stdout=subprocess.DEVNULL, stderr=err)

        if not check(spin_until(lambda: registered or app_process.poll() is not None, 30)
                     and registered, "corvane registers with the watcher"):
            return 1
        service = registered[0]
        client = Dbusmenu.Client.new(service, "/MenuBar")
        root = lambda: client.get_root()  # noqa: E731

        def tool_row():
            return find_child(root(), contains=": my__tool") if root() else None

        def victim_row():
            return find_child(root(), contains=": sleep") if root() else None

        check(spin_until(lambda: tool_row() is not None and victim_row() is not None, 30),
              "the client has the menu with both process rows")
        tool = tool_row()
        victim_item = victim_row()
        if not tool or not victim_item:
            print("dbusmenu-client-check: top level: " + repr(labels(root()) if root() else None))
            return 1
        check("my__tool" in tool.property_get("label"),
              f"the underscore of my_tool is exported as '__' ({tool.property_get('label')!r})")
        ampersand = find_child(root(), contains=": R&D")
        ampersand_label = ampersand.property_get("label") if ampersand else None
        check(ampersand_label is not None and ampersand_label.endswith(": R&D"),
              f"the process R&D is exported as 'R&D' ({labels(root())!r})")

        # The figures move with each snapshot; the client only listens.
        tool_id = tool.get_id()
        seen = {tool.property_get("label")}
        check(spin_until(lambda: tool_row() is not None and (seen.add(tool_row().property_get("label"))
                                                             or len(seen) >= 3), 20),
              f"the top level follows the snapshots without AboutToShow (labels seen: {sorted(seen)})")
        check(tool_row() is not None and tool_row().get_id() == tool_id,
              "the process row keeps its id across rebuilds")

        # The sleep's "Quit", fetched while it was in the menu, clicked once it has left.
        quit_item = None
        for child in victim_item.get_children():
            if child.property_get("label") == "Quit":
                quit_item = child
        if not check(quit_item is not None, "the process row's submenu came with the layout"):
            return 1
        quit_id = quit_item.get_id()
        check(spin_until(lambda: root() is not None and victim_row() is None, 30),
              "the sleep leaves the top level")
        quit_item.handle_event("clicked", GLib.Variant("i", 0), 0)
        spin_until(lambda: victim.poll() is not None, 10)
        check(victim.poll() is not None and victim.returncode == -signal.SIGTERM,
              f"a click on the Quit entry (id {quit_id}) of the row that left ends that process")
        return 0 if not failures else 1
    finally:
        if victim.poll() is None:
            victim.kill()
        victim.wait()
        if app_process is not None:
            if app_process.poll() is None:
                app_process.terminate()
                try:
                    app_process.wait(10)
                except subprocess.TimeoutExpired:
                    app_process.kill()
                    app_process.wait()
            if failures:
                with open(os.path.join(work, "corvane.err")) as err_file:
                    print("----- corvane.err")
                    print(err_file.read()[-4000:])
        subprocess.run(["rm", "-rf", "--", work], check=False)
        print(f"{passed} passed, {len(failures)} failed")


if __name__ == "__main__":
    sys.exit(main())
