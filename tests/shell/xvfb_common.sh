# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts that run the real winvelm under Xvfb; put in front of their inside part.

# A desktop session ends programs with SIGTERM: the player must go at once (within 5 s).
# Returns 1, after killing it, when it did not.
end_player_on_sigterm() {
  local player=$1
  kill "$player" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$player" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$player" 2>/dev/null; then
    echo "winvelm did not end on SIGTERM"
    kill -9 "$player"
    wait "$player" 2>/dev/null || true
    return 1
  fi
  wait "$player" 2>/dev/null || true
}
