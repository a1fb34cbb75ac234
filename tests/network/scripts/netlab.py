#!/usr/bin/python3
"""A private network for a test: runs a program inside a new user and
network namespace (so that port 80 binds without privileges and nothing
touches the machine's own network), with a bridge 10.77.0.1/24 in that
namespace and one named namespace per peer joined to it by a veth pair
(10.77.0.2, 10.77.0.3, ...).

    netlab.py run [--peers a,b] [--deadline S] [--loss a:N] [--impair a:SPEC] [--pcap FILE [--pcap-filter EXPR]]
                  -- program args...

The program runs in the bridge's namespace with VOXMIRA_NETLAB=1,
VOXMIRA_NETLAB_HOST=10.77.0.1 and VOXMIRA_NETLAB_PEERS="a=10.77.0.2,...";
it starts its peers with `ip netns exec <name> ...`. Past the deadline the
program is killed (by its id) and the run fails. `--loss a:N` drops N % of
what namespace a sends (nftables numgen); `--impair a:delay=40,jitter=5,
loss=2,dup=1,reorder` joins namespace a through two vde_switch taps (one on
the bridge, one moved into a) linked by wirefilter, which delays (ms, plus
or minus the jitter), loses and duplicates (percent) frames both ways and,
with reorder, lets them overtake each other (neither tool takes a seed);
`--pcap` records the bridge with tcpdump (in a 64 MiB buffer, so that a
busy room loses no frame to the recorder), only the frames the filter
expression of `--pcap-filter` takes when given. The exit status is the program's, or 1 when the network could not
be made, with the reason on standard error.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

INNER = "VOXMIRA_NETLAB_INNER"
BRIDGE = "vxbr0"
PREFIX = "10.77.0."


def fail(message):
    sys.stderr.write("netlab: %s\n" % message)
    sys.exit(1)


def sh(*words):
    result = subprocess.run(list(words), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        fail("%s failed: %s" % (" ".join(words), result.stderr.strip()))
    return result.stdout


def in_ns(name, *words):
    return sh("ip", "netns", "exec", name, *words)


def reexec(arguments):
    """Starts this script again inside new namespaces: a user namespace that
    maps root to us, with a network and a mount namespace. The maps are
    written from outside (as `unshare --map-root-user` does) but without
    denying setgroups, so that tcpdump can still drop to root's groups; when
    that is refused, `unshare --map-root-user`; when user namespaces are
    refused, as root with a network and mount namespace alone."""
    env = dict(os.environ)
    env[INNER] = "1"
    me = [sys.executable, os.path.abspath(__file__)] + arguments
    reasons = []
    if os.getuid() == 0:
        status = run_mapped(["unshare", "--user", "--net", "--mount"] + me, env, reasons)
        if status is not None:
            sys.exit(status)
    for prefix in (["unshare", "--user", "--map-root-user", "--net", "--mount"], ["unshare", "--net", "--mount"]):
        try:
            probe = subprocess.run(prefix + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        except OSError as error:
            reasons.append("%s: %s" % (" ".join(prefix), error))
            continue
        if probe.returncode == 0:
            os.execvpe(prefix[0], prefix + me, env)
        reasons.append("%s: %s" % (" ".join(prefix), probe.stderr.strip() or "status %d" % probe.returncode))
    fail("cannot create the network namespace (%s)" % "; ".join(reasons))


def run_mapped(command, env, reasons):
    """Runs `command` (an unshare into a new user namespace) and maps its root
    to ours once it is inside; its exit status, or None when it could not be
    mapped (the reason appended)."""
    env = dict(env)
    env[INNER] = "mapped"
    try:
        child = subprocess.Popen(command, env=env, stdin=subprocess.PIPE)
    except OSError as error:
        reasons.append("%s: %s" % (command[0], error))
        return None
    own = os.readlink("/proc/self/ns/user")
    end = time.monotonic() + 5.0
    mapped = False
    while time.monotonic() < end and child.poll() is None:
        try:
            if os.readlink("/proc/%d/ns/user" % child.pid) != own:
                for name, line in (("uid_map", "0 %d 1\n" % os.getuid()), ("gid_map", "0 %d 1\n" % os.getgid())):
                    with open("/proc/%d/%s" % (child.pid, name), "w") as file:
                        file.write(line)
                mapped = True
                break
        except OSError as error:
            reasons.append("mapping the user namespace: %s" % error)
            break
        time.sleep(0.002)
    if not mapped:
        child.kill()
        child.wait()
        if not reasons:
            reasons.append("the user namespace did not appear")
        return None
    child.stdin.write(b"m")
    child.stdin.close()
    return child.wait()


def await_map():
    # The parent writes our maps, then one byte: from then on we are root.
    os.read(0, 1)
    devnull = os.open(os.devnull, os.O_RDONLY)
    os.dup2(devnull, 0)
    os.close(devnull)
    if os.getuid() != 0:
        fail("the user namespace was not mapped")


def wirefilter_options(spec):
    values = {}
    for item in spec.split(","):
        key, _, value = item.partition("=")
        values[key] = value
    unknown = set(values) - {"delay", "jitter", "loss", "dup", "reorder"}
    if unknown:
        fail("--impair: unknown %s" % ", ".join(sorted(unknown)))
    words = []
    if "delay" in values or "jitter" in values:
        words += ["-d", "%s+%s" % (values.get("delay", "0"), values.get("jitter", "0"))]
    if "loss" in values:
        words += ["-l", values["loss"]]
    if "dup" in values:
        words += ["-D", values["dup"]]
    if "reorder" in values:
        words += ["-N"]
    return words


def start_held(words):
    # Their consoles read standard input: a pipe held open until the end.
    return subprocess.Popen(words, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def join_impaired(index, name, spec, started):
    os.makedirs("/run/netns/vde", exist_ok=True)
    host_tap, peer_tap = "vxth%d" % index, "vxtp%d" % index
    sockets = ["/run/netns/vde/%s-%s.ctl" % (name, side) for side in ("h", "p")]
    for control, tap in zip(sockets, (host_tap, peer_tap)):
        started.append(start_held(["vde_switch", "-s", control, "-t", tap]))
    end = time.monotonic() + 5.0
    while not all(os.path.exists(control + "/ctl") for control in sockets):
        if time.monotonic() > end or any(p.poll() is not None for p in started[-2:]):
            fail("vde_switch did not start for %s" % name)
        time.sleep(0.02)
    sh("ip", "link", "set", peer_tap, "netns", name)
    sh("ip", "link", "set", host_tap, "master", BRIDGE)
    sh("ip", "link", "set", host_tap, "up")
    started.append(start_held(["wirefilter", "-v", "%s:%s" % tuple(sockets)] + wirefilter_options(spec)))
    return peer_tap


def build(peers, losses, impairments, started):
    # Named namespaces live in /run/netns: a private mount of our own.
    os.makedirs("/run/netns", exist_ok=True)
    sh("mount", "-t", "tmpfs", "netlab", "/run/netns")
    sh("ip", "link", "set", "lo", "up")
    sh("ip", "link", "add", BRIDGE, "type", "bridge")
    sh("ip", "addr", "add", PREFIX + "1/24", "brd", PREFIX + "255", "dev", BRIDGE)
    sh("ip", "link", "set", BRIDGE, "up")
    # The limited broadcast 255.255.255.255 leaves through the default route.
    sh("ip", "route", "add", "default", "dev", BRIDGE)
    addresses = {}
    links = [("", BRIDGE)]
    for index, name in enumerate(peers):
        address = PREFIX + str(index + 2)
        sh("ip", "netns", "add", name)
        if name in impairments:
            peer_end = join_impaired(index, name, impairments[name], started)
        else:
            host_end, peer_end = "vxh%d" % index, "vxp%d" % index
            sh("ip", "link", "add", host_end, "type", "veth", "peer", "name", peer_end, "netns", name)
            sh("ip", "link", "set", host_end, "master", BRIDGE)
            sh("ip", "link", "set", host_end, "up")
        in_ns(name, "ip", "link", "set", "lo", "up")
        in_ns(name, "ip", "addr", "add", address + "/24", "brd", PREFIX + "255", "dev", peer_end)
        in_ns(name, "ip", "link", "set", peer_end, "up")
        in_ns(name, "ip", "route", "add", "default", "dev", peer_end)
        addresses[name] = address
        links.append((name, peer_end))
    for name, percent in losses:
        if name not in addresses:
            fail("--loss names no peer: %s" % name)
        # numgen's values are 0 to 99: all of them is a plain drop.
        rule = "drop" if percent >= 100 else "numgen random mod 100 < %d drop" % percent
        in_ns(name, "nft", "add table inet netlab; add chain inet netlab out "
              "{ type filter hook output priority 0; }; add rule inet netlab out " + rule)
    for name in impairments:
        if name not in addresses:
            fail("--impair names no peer: %s" % name)
    wait_links_up(links)
    return addresses


def wait_links_up(links, limit=5.0):
    # A bridge port forwards only once it is up; without STP that is at once,
    # but the operational state follows the veth peer's.
    end = time.monotonic() + limit
    for name, link in links:
        while True:
            words = ["ip", "-br", "link", "show", link]
            out = in_ns(name, *words) if name else sh(*words)
            if " UP " in out or " UNKNOWN " in out:
                break
            if time.monotonic() > end:
                fail("link %s did not come up: %s" % (link, out.strip()))
            time.sleep(0.02)


def end_all(started):
    """Ends the processes this script started, by their ids."""
    for process in reversed(started):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def main():
    parser = argparse.ArgumentParser(description="runs a program in a private network")
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("run")
    run.add_argument("--peers", default="")
    run.add_argument("--deadline", type=float, default=120.0)
    run.add_argument("--loss", action="append", default=[])
    run.add_argument("--impair", action="append", default=[])
    run.add_argument("--pcap", default="")
    run.add_argument("--pcap-filter", default="")
    run.add_argument("program", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    program = options.program[1:] if options.program[:1] == ["--"] else options.program
    if not program:
        fail("no program to run")
    if os.environ.get(INNER) == "mapped":
        await_map()
    elif os.environ.get(INNER) != "1":
        reexec(sys.argv[1:])
    peers = [name for name in options.peers.split(",") if name]
    losses = []
    for item in options.loss:
        name, _, percent = item.partition(":")
        losses.append((name, int(percent)))
    impairments = {}
    for item in options.impair:
        name, _, spec = item.partition(":")
        impairments[name] = spec
    started = []
    try:
        addresses = build(peers, losses, impairments, started)
    except SystemExit:
        end_all(started)
        raise
    if options.pcap:
        dump = subprocess.Popen(["tcpdump", "-i", BRIDGE, "-U", "--immediate-mode", "-n", "-Z", "root",
                                 "-B", "65536", "-w", options.pcap, "-s", "0"] +
                                ([options.pcap_filter] if options.pcap_filter else []),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        started.append(dump)
        # It says so once it listens.
        if "listening on" not in dump.stderr.readline():
            fail("tcpdump did not start")
    env = dict(os.environ)
    env.pop(INNER, None)
    env["VOXMIRA_NETLAB"] = "1"
    env["VOXMIRA_NETLAB_HOST"] = PREFIX + "1"
    env["VOXMIRA_NETLAB_PEERS"] = ",".join("%s=%s" % item for item in addresses.items())
    child = subprocess.Popen(program, env=env)
    started.append(child)
    try:
        status = child.wait(timeout=options.deadline)
    except subprocess.TimeoutExpired:
        sys.stderr.write("netlab: %s ran past its deadline of %g s: killed\n" % (program[0], options.deadline))
        child.kill()
        child.wait()
        status = 1
    end_all(started)
    if status < 0:
        sys.stderr.write("netlab: %s ended by signal %d\n" % (program[0], -status))
        status = 1
    sys.exit(status)


if __name__ == "__main__":
    main()
