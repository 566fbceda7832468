#!/usr/bin/env bash
# The main job's second part: a shared printer's status from another computer.
# Makes two simulated computers on this host (machine roots of their own on
# 127.0.0.2 and 127.0.0.3), a print server SERVER sharing a simulated printer
# as KESTREL with "AllowMonitoring" 1, and a computer CLIENT whose applications
# reach it as \\SERVER\KESTREL. Both agents are installed and started through
# each computer's service manager; CLIENT's TWAPI2 asks through its share
# provider and agent, SERVER's agent executes against its own TWAPI2. Stops and
# removes what it started. Expects a built tree (demo.sh builds it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TWPRINTER_BUILD:-$top/build}
bin="$build/tools"
sim="$build/outside/printer_sim/twprinter-sim"
export TWPRINTER_LIBRARY_PATH="$build/twapi${TWPRINTER_LIBRARY_PATH:+:$TWPRINTER_LIBRARY_PATH}"
work=$(mktemp -d "${TMPDIR:-/tmp}/twprinter-shared-XXXXXX")
# Its own port offset, so that this run and the tests never meet.
offset=${TWPRINTER_DEMO_PORT_OFFSET:-$(( 40000 + ($$ % 50) * 200 ))}

on() { local root=$1; shift; TWPRINTER_ROOT="$work/$root" "$@"; }

cleanup() {
    on server "$bin/twsc" stop StatusAgent --timeout 10000 >/dev/null 2>&1 || true
    on client "$bin/twsc" stop StatusAgent --timeout 10000 >/dev/null 2>&1 || true
    on server "$sim" stop "SERVER Kestrel" >/dev/null 2>&1 || true
    rm -rf "$work"
}
[ -n "${TWPRINTER_DEMO_KEEP:-}" ] || trap cleanup EXIT

computer() {
    local root=$1 name=$2 address=$3
    on "$root" "$bin/twmachine" set ComputerName "$name" >/dev/null
    on "$root" "$bin/twmachine" set Addresses "$address" >/dev/null
    on "$root" "$bin/twmachine" set BroadcastTargets 127.0.0.2,127.0.0.3 >/dev/null
    on "$root" "$bin/twmachine" set PortOffset "$offset" >/dev/null
    # What "Herald2 install" does, without its message box.
    on "$root" "$bin/twsc" create StatusAgent "$build/agent/Herald2" --display "Kavro Printer Status Agent" >/dev/null
}

echo "== Two computers: SERVER (127.0.0.2) and CLIENT (127.0.0.3), in $work =="
computer server SERVER 127.0.0.2
computer client CLIENT 127.0.0.3
echo
echo "== SERVER shares a simulated printer as KESTREL and allows monitoring =="
on server "$bin/twspool" add-sim "SERVER Kestrel" --share KESTREL
on server "$bin/twreg" add 'HKLM\Software\KAVRO\TWPrinter\Herald2' /v AllowMonitoring /t REG_DWORD /d 1 >/dev/null
# The agent executes other computers' requests with this TWAPI2.
on server "$bin/twreg" add 'HKLM\Software\KAVRO\TWPrinter\Herald2\Env' /v SS_TWAPIDLLPath /t REG_SZ /d TWAPI2.DLL >/dev/null
echo
echo "== CLIENT reaches \\\\SERVER\\share through its share provider =="
on client "$bin/twspool" route-shares
echo
echo "== Both agents start through their computers' service managers =="
on server "$bin/twsc" start StatusAgent
on client "$bin/twsc" start StatusAgent
echo
echo "== From CLIENT: the device ID of \\\\SERVER\\KESTREL =="
on client "$bin/twclient" --port deviceid '\\SERVER\KESTREL'
echo
echo "== From CLIENT: its channels =="
on client "$bin/twclient" --port channels '\\SERVER\KESTREL'
echo
echo "== From CLIENT: its status =="
on client "$bin/twclient" --port status '\\SERVER\KESTREL'
echo
echo "== Stopping both agents and the printer =="
