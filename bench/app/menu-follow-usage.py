#!/usr/bin/python3
"""What following a panel's copy of the menu costs the running application.

Two corvane instances side by side for the same window of time, each with the real sampler
and its own session bus (dbus-run-session) holding a stand-in StatusNotifierWatcher, run
offscreen (the item is all there is of them):
  (a) with libdbusmenu's own client (Dbusmenu.Client) following the exported menu, as
      xfce4-panel's plugin does: it never says when it opens the menu, so corvane keeps the
      export current at every snapshot;
  (b) with no client of the menu: the export stays as it is until a panel asks.
Both show 20 processes (listMax 20). CPU is that of corvane and its samplers from the end of a
warm-up to the end of the window: where the cgroup v1 cpuacct hierarchy is writable
(/sys/fs/cgroup/cpuacct), each instance runs in a cgroup of its own and its cpuacct.usage is
read (nanoseconds, finished samplers included); elsewhere utime+stime of corvane and its live
children from /proc, finished ones through cutime/cstime (10 ms ticks: coarse at these shares). The difference
(a) - (b) is the cost of following. The menu's signals in the window are counted too: each
LayoutUpdated makes libdbusmenu's client fetch the whole tree again, whatever entry it names,
while ItemsPropertiesUpdated carries the changes itself.

With MENU_FOLLOW_CALLGRIND=DIR, each corvane runs under valgrind's callgrind instead, its
counts zeroed at the start of the window and dumped into DIR at its end
(callgrind.following.PID.1, callgrind.idle.PID.1): exact instruction counts per function of
the same window, to compare per snapshot (the shares printed are then those of valgrind).

Usage: bench/app/menu-follow-usage.py [SECONDS] [BUILD_DIR] [REFRESH_SEC]
       (default 90 s, build/, 3 s)
Needs python3-gi and gir1.2-dbusmenu-glib-0.4 (scripts/install-deps).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/></interface></node>"""
WARMUP_S = 8


def cpu_ticks(pid):
    """utime+stime+cutime+cstime of pid and its live children."""
    total = 0
    children = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True,
                              text=True).stdout.split()
    for p in [str(pid)] + children:
        try:
            with open(f"/proc/{p}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += sum(int(x) for x in fields[11:15])
        except OSError:
            pass
    return total


CPUACCT = "/sys/fs/cgroup/cpuacct"


def make_cgroup(variant):
    """A cpuacct cgroup of this run's own, or None where the hierarchy is not writable."""
    path = os.path.join(CPUACCT, f"corvane-follow-{variant}-{os.getpid()}")
    try:
        os.mkdir(path)
        return path
    except OSError:
        return None


def cgroup_seconds(path):
    with open(os.path.join(path, "cpuacct.usage")) as usage:
        return int(usage.read()) / 1e9


def run_one(variant, seconds, build, refresh):
    """One instance on the session bus this process was started on; prints its share."""
    import gi

    gi.require_version("Dbusmenu", "0.4")
    from gi.repository import Dbusmenu, Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    registered = []

    def on_call(_c, sender, _p, _i, _m, _params, invocation):
        registered.append(sender)
        invocation.return_value(None)

    def on_get(_c, _s, _p, _i, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", registered),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}.get(name)

    bus.register_object("/StatusNotifierWatcher", Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0],
                        on_call, on_get, None)
    signals = {"LayoutUpdated": 0, "ItemsPropertiesUpdated": 0}

    def on_signal(_c, _sender, _path, _iface, member, _params):
        if member in signals:
            signals[member] += 1

    bus.signal_subscribe(None, "com.canonical.dbusmenu", None, None, None, Gio.DBusSignalFlags.NONE, on_signal)
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, None, None)
    context = GLib.MainContext.default()

    def spin(duration):
        end = time.monotonic() + duration
        while time.monotonic() < end:
            while context.pending():
                context.iteration(False)
            time.sleep(0.02)

    spin(0.5)
    home = tempfile.mkdtemp(prefix="corvane-follow-")
    app = None
    cgroup = None
    try:
        os.makedirs(os.path.join(home, "Corvane"))
        with open(os.path.join(home, "Corvane", "Corvane.conf"), "w") as settings:
            settings.write(f"[General]\nNotFirstLaunch=true\nrefreshSec={refresh}\nlistMax=20\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=home, LC_ALL="C.UTF-8")
        cgroup = make_cgroup(variant)

        def enter_cgroup():
            # In the child before corvane starts: its samplers are accounted with it.
            if cgroup:
                with open(os.path.join(cgroup, "tasks"), "w") as tasks:
                    tasks.write(str(os.getpid()))

        callgrind = os.environ.get("MENU_FOLLOW_CALLGRIND")
        wrapper = []
        if callgrind:
            wrapper = ["valgrind", "--tool=callgrind", "--quiet",
                       f"--callgrind-out-file={os.path.abspath(callgrind)}/callgrind.{variant}.%p"]
        app = subprocess.Popen(wrapper + [os.path.join(build, "bin", "corvane"),
                                "--top-program", os.path.join(build, "bin", "corvane-top")],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=enter_cgroup)
        deadline = time.monotonic() + (180 if callgrind else 30)
        while not registered and time.monotonic() < deadline and app.poll() is None:
            spin(0.1)
        if not registered:
            print(f"{variant}: corvane did not register", flush=True)
            return 1
        client = Dbusmenu.Client.new(registered[0], "/MenuBar") if variant == "following" else None
        spin(WARMUP_S)
        for name in signals:
            signals[name] = 0
        def cpu_seconds():
            if cgroup:
                return cgroup_seconds(cgroup)
            return cpu_ticks(app.pid) / os.sysconf("SC_CLK_TCK")

        if callgrind:
            subprocess.run(["callgrind_control", "--zero", str(app.pid)], stdout=subprocess.DEVNULL)
        start_cpu, start = cpu_seconds(), time.monotonic()
        spin(seconds)
        used, elapsed = cpu_seconds() - start_cpu, time.monotonic() - start
        if callgrind:
            subprocess.run(["callgrind_control", "--dump", str(app.pid)], stdout=subprocess.DEVNULL)
        share = 100.0 * used / elapsed
        seen = len(client.get_root().get_children()) if client and client.get_root() else 0
        print(f"{variant} {share:.4f} {seen} {signals['LayoutUpdated']} {signals['ItemsPropertiesUpdated']} "
              f"{'cgroup' if cgroup else 'ticks'}",
              flush=True)
        return 0
    finally:
        if app is not None and app.poll() is None:
            app.terminate()
            try:
                app.wait(10)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        shutil.rmtree(home, ignore_errors=True)
        if cgroup:
            # Empty once corvane and its samplers are gone; they may take a moment to be reaped.
            for _ in range(50):
                try:
                    os.rmdir(cgroup)
                    break
                except OSError:
                    time.sleep(0.1)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--one":
        return run_one(sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5])
    try:
        seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 90
        refresh = int(sys.argv[3]) if len(sys.argv) > 3 else 3
        if seconds <= 0 or refresh <= 0:
            raise ValueError
    except ValueError:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build"))
    if not os.access(os.path.join(build, "bin", "corvane"), os.X_OK):
        print(f"no {build}/bin/corvane: build first (scripts/build)", file=sys.stderr)
        return 1
    runs = {variant: subprocess.Popen(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                                       "--one", variant, str(seconds), build, str(refresh)],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            for variant in ("following", "idle")}
    shares = {}
    for variant, run in runs.items():
        out, _ = run.communicate()
        fields = out.split()
        if run.returncode != 0 or len(fields) != 6:
            print(f"{variant}: {out.strip() or 'failed'}", file=sys.stderr)
            return 1
        shares[variant] = (float(fields[1]), int(fields[2]), int(fields[3]), int(fields[4]), fields[5])
    print(f"window {seconds} s after {WARMUP_S} s, refresh {refresh} s, "
          f"{sum(1 for e in os.listdir('/proc') if e.isdigit())} processes")
    print(f"CPU from {shares['following'][4]} accounting")
    print(f"(a) followed by a client: {shares['following'][0]:.3f} % of one core "
          f"(the client saw {shares['following'][1]} top-level entries; in the window "
          f"{shares['following'][2]} LayoutUpdated, {shares['following'][3]} ItemsPropertiesUpdated)")
    print(f"(b) no client of the menu: {shares['idle'][0]:.3f} % of one core")
    cost = shares['following'][0] - shares['idle'][0]
    print(f"following costs {cost:.3f} % of one core "
          f"({10.0 * cost * refresh:.2f} ms of CPU per {refresh} s snapshot)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
