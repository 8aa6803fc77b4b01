#!/usr/bin/env bash
# Runs keyecho in a private tmux server as a user would: every key of the
# programs' key list is sent with tmux send-keys and must reach the program
# as its key code; the screen's box characters and colours are read back with
# capture-pane; after each way out (typed quit, SIGTERM) the shell must work.
set -u
keyecho=$(realpath "$1")
teleterm=$(dirname "$keyecho")/teleterm
statcfg=$(dirname "$keyecho")/statcfg
dualterm=$(dirname "$keyecho")/dualterm
work=$(mktemp -d)
sock=rs-tty-$$
trap 'tmux -L $sock kill-server 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat > tmux.conf <<'CONF'
set -g default-terminal tmux-256color
set -g escape-time 0
CONF
export LANG=C.UTF-8
tmux -L $sock -f tmux.conf new-session -d -x 80 -y 25 -s t "env PS1='$ ' bash --norc --noprofile"

capture() { tmux -L $sock capture-pane -p -t t "$@"; }
wait_for() {  # wait_for TEXT: until the screen shows it (10 s)
  for _ in $(seq 500); do capture | grep -qF -- "$1" && return 0; sleep 0.02; done
  return 1
}
wait_shell() {  # wait_shell: until the program has ended and the shell has the terminal (10 s)
  for _ in $(seq 500); do
    [ "$(tmux -L $sock display -p -t t '#{pane_current_command}')" = bash ] && return 0
    sleep 0.02
  done
  return 1
}
wait_lines() {  # wait_lines N: until the log has N lines (5 s)
  for _ in $(seq 250); do [ "$(wc -l < log 2>/dev/null || echo 0)" -ge "$1" ] && return 0; sleep 0.02; done
  return 1
}

tmux -L $sock send-keys -t t "$keyecho log" Enter
wait_for "keyecho: every key" || { fail "keyecho did not start"; capture; exit 1; }

# Glyphs: the frame joins and code page 437 symbols arrive as Unicode.
screen=$(capture)
grep -q '^╔═*╗$' <<<"$screen" || fail "top frame line: $(head -1 <<<"$screen")"
grep -q '^╚═*╝$' <<<"$screen" || fail "bottom frame line"
grep -qF '░▒▓█ ☺☻♥♦♣♠ ↑↓→←' <<<"$screen" || fail "code page 437 symbols"
# Colours: background blue (1) and red (4); bright red foreground (0x0C).
colours=$(capture -e)
for sgr in '[44m' '[41m' '[91m' '[94m'; do
  grep -qF -- "$sgr" <<<"$colours" || fail "colour SGR $sgr missing"
done

# tmux key name -> expected program key code.
keys=(
  F1:315 F2:316 F3:317 F4:318 F5:319 F6:320 F7:321 F8:322 F9:323 F10:324
  S-F1:340 S-F2:341 S-F3:342 S-F5:344 S-F6:345 S-F7:346 S-F8:347 S-F9:348 S-F10:349
  C-F1:350 C-F2:351 C-F8:357 C-F9:358
  M-1:376 M-2:377 M-5:380 M-9:384
  Home:327 Up:328 PPage:329 Left:331 Right:333 End:335 Down:336 NPage:337 IC:338 DC:339
  S-Up:328 S-Down:336 S-Left:331 S-Right:333
  C-Left:371 C-Right:372 C-Up:397 C-Down:401 C-Home:375
  Escape:539 Enter:525 BSpace:520 Tab:521
  C-l:524 C-p:528 C-s:531 C-t:532 C-c:515 C-q:529 C-a:513
  a:97 Z:90 1:49 Space:32
)
n=0
for entry in "${keys[@]}"; do
  name=${entry%%:*} want=${entry##*:}
  tmux -L $sock send-keys -t t "$name"
  n=$((n + 1))
  if ! wait_lines $n; then
    fail "$name: no key arrived"
    n=$(wc -l < log)
    continue
  fi
  got=$(sed -n "${n}p" log | cut -d' ' -f1)
  [ "$got" = "$want" ] || fail "$name: code $got, expected $want"
done
# Shift flags come with shifted keys.
shift_of() { grep -n '' log | sed -n "$1p" | cut -d' ' -f2; }
sline=$(grep -n '^340 ' log | head -1 | cut -d: -f2 | cut -d' ' -f2)
[ -n "$sline" ] && [ $((sline & 3)) -ne 0 ] || fail "Shift-F1 without a shift flag ($sline)"

# A chord for keys a terminal cannot send: Ctrl-] s 2 is Shift-F2.
tmux -L $sock send-keys -t t C-] s 2
n=$((n + 1))
wait_lines $n && [ "$(sed -n "${n}p" log | cut -d' ' -f1)" = 341 ] || fail "chord Ctrl-] s 2"
tmux -L $sock send-keys -t t C-] a f 7
n=$((n + 1))
wait_lines $n && [ "$(sed -n "${n}p" log | cut -d' ' -f1)" = 366 ] || fail "chord Ctrl-] a f 7 (Alt-F7)"
tmux -L $sock send-keys -t t C-] c h
n=$((n + 1))
wait_lines $n && [ "$(sed -n "${n}p" log | cut -d' ' -f1)" = 375 ] || fail "chord Ctrl-] c h (Ctrl-Home)"

# Way out 1: typed "quit"; the shell must be usable and in cooked mode.
tmux -L $sock send-keys -t t -l quit
wait_shell || fail "keyecho did not end on quit"
tmux -L $sock send-keys -t t "echo rc=\$? done-\$((40+2)); stty -a | tr ' ' '\\n' | grep -qx -- -icanon || echo cooked-ok" Enter
wait_for "cooked-ok" || fail "terminal not usable after quit: $(capture | tail -3)"
grep -qF 'rc=0 done-42' <<<"$(capture)" || fail "exit code after quit"
# The text the program left on its screen stays readable in the terminal.
grep -qF 'key word' <<<"$(capture)" || fail "the program's last screen is not left in the terminal"

# Way out 2: SIGTERM from outside.
tmux -L $sock send-keys -t t "clear; $keyecho log2" Enter
wait_for "keyecho: every key" || fail "second start"
pkill -TERM -f "$keyecho log2"
wait_shell || fail "keyecho did not end on SIGTERM"
tmux -L $sock send-keys -t t "echo rc=\$? after-term; stty -a | tr ' ' '\\n' | grep -qx -- -icanon || echo cooked-two" Enter
wait_for "cooked-two" || fail "terminal not usable after SIGTERM: $(capture | tail -3)"
grep -qF 'rc=143 after-term' <<<"$(capture)" || fail "exit code after SIGTERM: $(capture | tail -3)"

# Way out 2b: SIGQUIT ends the run like SIGTERM (the program is the
# pane shell's child).
tmux -L $sock send-keys -t t "clear; $keyecho log2b" Enter
wait_for "keyecho: every key" || fail "start for SIGQUIT"
kill -QUIT $(pgrep -P "$(tmux -L $sock list-panes -t t -F '#{pane_pid}')")
wait_shell || fail "keyecho did not end on SIGQUIT"
tmux -L $sock send-keys -t t "echo rc=\$? after-quit; stty -a | tr ' ' '\\n' | grep -qx -- -icanon || echo cooked-quit" Enter
wait_for "cooked-quit" || fail "terminal not usable after SIGQUIT: $(capture | tail -3)"
grep -qF 'rc=131 after-quit' <<<"$(capture)" || fail "exit code after SIGQUIT: $(capture | tail -3)"
# The shell puts the modes back by itself; the alternate screen only the program leaves.
[ "$(tmux -L $sock display -p -t t '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after SIGQUIT"

# Way out 3: a crash signal; the handler restores the terminal first.
tmux -L $sock send-keys -t t "clear; $keyecho log3" Enter
wait_for "keyecho: every key" || fail "third start"
pkill -SEGV -f "$keyecho log3"
wait_shell || fail "keyecho did not end on SIGSEGV"
tmux -L $sock send-keys -t t "echo after-segv; stty -a | tr ' ' '\\n' | grep -qx -- -icanon || echo cooked-three" Enter
wait_for "cooked-three" || fail "terminal not usable after SIGSEGV: $(capture | tail -3)"

# A terminal smaller than 80 x 25 is told so; the screen comes back when it grows.
tmux -L $sock send-keys -t t "clear; $keyecho log4" Enter
wait_for "keyecho: every key" || fail "fourth start"
tmux -L $sock resize-window -t t -x 60 -y 20
wait_for "needs 80 x 25" || fail "no message in a 60 x 20 terminal: $(capture | head -3)"
tmux -L $sock resize-window -t t -x 80 -y 25
wait_for "keyecho: every key" || fail "screen not back after resizing to 80 x 25"
tmux -L $sock send-keys -t t -l quit
wait_shell || fail "keyecho did not end on quit after resizing"

# Way out 4: the menu program started in place of the program (F10).
if [ -x "$teleterm" ] && [ -x "$statcfg" ]; then
  "$statcfg" write >/dev/null
  printf '#!/bin/sh\nstty -a | tr " " "\\n" | grep -qx -- -icanon || echo menu-cooked-ok\n' > KELDAR.com
  chmod +x KELDAR.com
  tmux -L $sock send-keys -t t "clear; $teleterm" Enter
  wait_for "TELETERM V1.0" || fail "teleterm did not start: $(capture | head -3)"
  tmux -L $sock send-keys -t t F10
  wait_for "menu-cooked-ok" || fail "terminal not cooked in the menu program: $(capture | tail -3)"
fi

# The stand-alone terminal's own screen, and its Ctrl-C way out.
if [ -x "$dualterm" ]; then
  tmux -L $sock send-keys -t t "clear; $dualterm 0 1" Enter
  wait_for "EXPANSION" || fail "dualterm did not show its status screen: $(capture | head -3)"
  grep -q '^╔═*╦' <<<"$(capture)" || fail "dualterm frame: $(capture | sed -n 2p)"
  tmux -L $sock send-keys -t t C-c
  wait_shell || fail "dualterm did not end on Ctrl-C"
  tmux -L $sock send-keys -t t "echo rc=\$? after-dualterm" Enter
  wait_for "rc=0 after-dualterm" || fail "dualterm exit: $(capture | tail -3)"
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s); screen:"
  capture
  exit 1
fi
echo "terminal front end: $n keys, glyphs, colours and both exits passed"
